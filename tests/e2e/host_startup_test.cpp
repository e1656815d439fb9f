// Starting the real host: when it listens, and what a second start does to the first.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include "handheld_client.h"
#include "host_instance.h"
#include "wait.h"

namespace fs = std::filesystem;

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

// Whether the process has the file open.
bool HasOpen(pid_t pid, const std::string& path) {
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
        if (fs::read_symlink(fd.path(), error) == path) return true;
    return false;
}

TEST(StartUp, ATermSignalWhileLargeSettingsAreReadEndsTheHost) {
    HostInstance instance;
    std::vector<std::string> lines{DwordLine("AutoCloseHotSync", 0)};
    for (int i = 0; i < 60000; ++i)
        lines.push_back("\"Recent" + std::to_string(i) + "\"=\"a setting of some length, number " + std::to_string(i) + "\"");
    instance.SeedSettings(lines);
    const std::string settings = instance.ConfigHome() + "tavolin/registry.reg";
    ASSERT_GT(fs::file_size(settings), 3000000u);

    auto host = instance.Start();
    ASSERT_TRUE(WaitUntil([&] { return HasOpen(host->Pid(), settings); }, std::chrono::seconds(20))) << host->Errors();
    host->Signal(SIGTERM);
    // Start-up goes on to its end, then the signal closes the host in order.
    EXPECT_EQ(host->WaitForExit(std::chrono::seconds(30)), 0) << host->Errors();
    EXPECT_NE(instance.Settings().find("\"Recent59999\"=\"a setting of some length, number 59999\"\n"), std::string::npos);
}

}  // namespace
