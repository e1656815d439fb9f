// Starting the real host: when it listens, and what a second start does to the first.
#include <gtest/gtest.h>

#include "handheld_client.h"
#include "host_instance.h"
#include "wait.h"

namespace {

struct NetworkingCase {
    const char* name;
    std::vector<std::string> settings;
    bool listens;
};

void PrintTo(const NetworkingCase& c, std::ostream* os) { *os << c.name; }

class NetworkingSettingTest : public ::testing::TestWithParam<NetworkingCase> {};

TEST_P(NetworkingSettingTest, ListensOnlyWhenAllowedAsANumber) {
    HostInstance instance;
    instance.SeedSettings(GetParam().settings);
    auto host = instance.Start();
    // With no port to open the host ends its start-up in the Add Port dialog.
    ASSERT_TRUE(host->WaitForError("Dialog: ")) << host->Errors();
    EXPECT_EQ(HandheldClient::Tcp(4343).Connected(), GetParam().listens);
    EXPECT_EQ(HandheldClient::Tcp(4242).Connected(), GetParam().listens);
    host->Signal(SIGTERM);
    EXPECT_EQ(host->WaitForExit(), 0) << host->Errors();
}

INSTANTIATE_TEST_SUITE_P(
    Settings, NetworkingSettingTest,
    ::testing::Values(NetworkingCase{"Absent", {}, false},
                      NetworkingCase{"StoredAsText", {"\"AllowNetworking\"=\"1\""}, false},
                      NetworkingCase{"Off", {DwordLine("AllowNetworking", 0)}, false},
                      NetworkingCase{"On", {DwordLine("AllowNetworking", 1)}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SecondInstance, PokesTheFirstUnlessAskedNotTo) {
    HostInstance instance;
    instance.SeedSettings({DwordLine("AutoCloseHotSync", 0)});
    auto first = instance.Start();
    ASSERT_TRUE(first->WaitForError("Dialog: TavolinPC\n")) << first->Errors();

    auto quiet = instance.Start({"-p"});
    EXPECT_EQ(quiet->WaitForExit(), 0);
    auto ready = instance.Start({"-r"});
    EXPECT_EQ(ready->WaitForExit(), 0);
    auto plain = instance.Start();
    EXPECT_EQ(plain->WaitForExit(), 0);
    // Each poke arrives in order: the "-p" start left no trace before the later two.
    const std::string expected = "Dialog: TavolinPC\nDialog: View Slide Show on Palm\nDialog: TavolinPC\n";
    EXPECT_TRUE(WaitUntil([&] { return first->Errors().find(expected) != std::string::npos; })) << first->Errors();
    for (auto* second : {quiet.get(), ready.get(), plain.get()}) EXPECT_EQ(second->Errors(), "");

    first->Signal(SIGTERM);
    EXPECT_EQ(first->WaitForExit(), 0);
}

}  // namespace
