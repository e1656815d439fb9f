// A phone's real browser (Debian's chromium through playwright-core) at a LAN address: it pairs
// through the certificate warning with the address `tavolinpc --pair` offers and the code
// approved on the PC, then chats with a TCP handheld from the chat page.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>

#include "chat_protocol.h"
#include "handheld_client.h"
#include "host_directory.h"
#include "host_instance.h"
#include "wait.h"

namespace {

Bytes ChatPacket(BYTE command, const std::string& name, const std::string& line = "") {
    return MakePacketBytes(command, std::string(1, char(name.size())) + name + line);
}

template <class Peer>
bool Sees(Peer& peer, const Bytes& expected) {
    while (std::optional<Bytes> packet = peer.ReceiveCommand(expected[0], std::chrono::seconds(30))) {
        if (*packet == expected) return true;
    }
    return false;
}

// What follows `marker` on its line in `text`.
std::string After(const std::string& text, const std::string& marker) {
    size_t at = text.find(marker);
    if (at == std::string::npos) return {};
    at += marker.size();
    return text.substr(at, text.find('\n', at) - at);
}

TEST(HostPhonePagesTest, APhonePairsInItsBrowserAndChatsWithAHandheld) {
    HostInstance instance;
    instance.SeedSettings({DwordLine("AllowWeb", 1), DwordLine("AllowNetworking", 1), DwordLine("AutoCloseHotSync", 0)});
    auto host = instance.Start();
    ASSERT_TRUE(host->WaitForError("Dialog: TavolinPC\n")) << host->Errors();
    HandheldClient desk = HandheldClient::Tcp(4343);
    desk.Send(ConnectPacket("TavolinChat", "Desk"));
    ASSERT_EQ(desk.ReceiveCommand(LINK_ACCEPTED), (Bytes{LINK_ACCEPTED, 0, 0}));

    auto pair = instance.Command({"--pair"});
    ASSERT_EQ(pair->WaitForExit(), 0) << pair->Errors();
    const std::string address = "https://10.71.0.1:4380" + After(pair->Errors(), "https://10.71.0.1:4380");
    ASSERT_NE(address.find("/pair?t="), std::string::npos) << pair->Errors();

    const char* shots = std::getenv("TAVOLIN_TEST_SCREENSHOTS");
    TempHostDirectory handshake;
    ChildProcess phone("/bin/sh",
                       {"-c", "exec node \"$0\" \"$@\" 1>&2", TAVOLIN_PHONE_PAGES, address, handshake.Path(),
                        shots ? shots : "-"},
                       {"TAVOLIN_PLAYWRIGHT=" TAVOLIN_PLAYWRIGHT, "HOME=" + instance.ConfigHome()});
    ASSERT_TRUE(phone.WaitForError("CODE ", std::chrono::seconds(60))) << phone.Errors();
    ASSERT_TRUE(WaitUntil([&] { return After(phone.Errors(), "CODE ").size() == 4; })) << phone.Errors();
    auto approve = instance.Command({"--approve", After(phone.Errors(), "CODE ")});
    EXPECT_EQ(approve->WaitForExit(), 0) << approve->Errors();

    EXPECT_TRUE(Sees(desk, ChatPacket(CHAT_USER_JOINED, "Pocket"))) << phone.Errors();
    EXPECT_TRUE(Sees(desk, ChatPacket(CHAT_TO_ALL, "Pocket", "hello from the phone"))) << phone.Errors();
    desk.Send(MakePacketBytes(CHAT_TO_ALL, "yo"));
    EXPECT_TRUE(phone.WaitForError("SAW yo", std::chrono::seconds(30))) << phone.Errors();
    // The character Windows-1252 has no byte for is left out, with a hint on the page.
    EXPECT_TRUE(Sees(desk, ChatPacket(CHAT_TO_ALL, "Pocket", "tea  ok"))) << phone.Errors();

    // The host goes and comes back; the page connects again with the cookie it keeps.
    ASSERT_TRUE(phone.WaitForError("RESTART", std::chrono::seconds(30))) << phone.Errors();
    host->Signal(SIGTERM);
    EXPECT_EQ(host->WaitForExit(), 0) << host->Errors();
    host = instance.Start();
    ASSERT_TRUE(host->WaitForError("Dialog: TavolinPC\n")) << host->Errors();
    std::ofstream(handshake.Path() + "go") << "";
    EXPECT_TRUE(phone.WaitForError("BACK", std::chrono::seconds(60))) << phone.Errors();
    EXPECT_EQ(phone.WaitForExit(std::chrono::seconds(60)), 0) << phone.Errors();

    host->Signal(SIGTERM);
    EXPECT_EQ(host->WaitForExit(), 0) << host->Errors();
}

}  // namespace
