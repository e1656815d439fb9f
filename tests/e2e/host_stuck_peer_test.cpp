// A handheld that stops reading costs the others nothing: the host goes on serving and accepting,
// and drops the handheld once what waits for it passes the bound.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "chat_protocol.h"
#include "handheld_client.h"
#include "host_instance.h"
#include "wait.h"

namespace {

constexpr unsigned kHandheldPort = 4343;
constexpr unsigned kQueueLimit = 8 * 1024 * 1024;
constexpr size_t kLineSize = 60000;

long VmHwmKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

bool IsLeaveOf(const Bytes& packet, const std::string& name) {
    return packet.size() == 3 + 1 + name.size() && packet[0] == CHAT_USER_LEFT &&
           std::string(packet.begin() + 4, packet.end()) == name;
}

HandheldClient AttachToChat(const std::string& name) {
    HandheldClient client = HandheldClient::Tcp(kHandheldPort);
    EXPECT_TRUE(client.Connected());
    client.Send(ConnectPacket("TavolinChat", name));
    EXPECT_EQ(client.ReceiveCommand(LINK_ACCEPTED), (Bytes{LINK_ACCEPTED, 0, 0}));
    return client;
}

TEST(HostStuckPeerTest, AHandheldThatNeverReadsIsDroppedAtTheBoundWhileTheOthersAreServed) {
    HostInstance instance;
    instance.SeedSettings({DwordLine("AllowNetworking", 1), DwordLine("AutoCloseHotSync", 0),
                           DwordLine("SendQueueLimit", kQueueLimit)});
    std::unique_ptr<ChildProcess> host;
    // Programs outside this test run may hold the handheld port for a while: start again until it is ours.
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (host) host->Signal(SIGTERM), host->WaitForExit();
            host = instance.Start();
            return host->WaitForError("Dialog: TavolinPC\n") && host->Errors().find("Can't") == std::string::npos;
        },
        std::chrono::seconds(60)))
        << host->Errors();
    const long idleHwm = VmHwmKiB(host->Pid());

    HandheldClient stuck = AttachToChat("Stuck");
    HandheldClient talker = AttachToChat("Talker");
    ASSERT_TRUE(talker.ReceiveCommand(CHAT_USER_JOINED));

    const std::string line(kLineSize, 'x');
    // It leaves once when it asks for the plugin again, and once more when it is dropped.
    int stuckLeft = 0;
    int sent = 0;
    // Far more than the kernel's buffers and the bound together.
    for (; sent < 1000 && stuckLeft < 2; ++sent) {
        ASSERT_TRUE(talker.Send(MakePacketBytes(CHAT_TO_ALL, line)));
        for (;;) {
            std::optional<Bytes> packet = talker.Receive();
            ASSERT_TRUE(packet) << "the talker was not served after " << sent << " lines";
            if (IsLeaveOf(*packet, "Stuck")) ++stuckLeft;
            if ((*packet)[0] == CHAT_TO_ALL) break;
        }
        if (sent == 100) {
            // The host answers this connect itself, into the full socket; it must not wait there.
            stuck.Send(ConnectPacket("TavolinChat", "Stuck"));
            HandheldClient newcomer = HandheldClient::Tcp(kHandheldPort);
            ASSERT_TRUE(newcomer.Connected());
            newcomer.Send(MakePacketBytes(LINK_PING, ""));
            EXPECT_EQ(newcomer.Receive(std::chrono::seconds(5)), (Bytes{LINK_PING, 0, 0}))
                << "a new connection was not answered while one peer did not read";
        }
    }
    EXPECT_EQ(stuckLeft, 2) << "the handheld that never read was still there after " << sent << " lines";
    EXPECT_GT(sent, 100) << "dropped before what waited for it could pass the bound";
    // It is gone as if it had hung up: what reached it ends with the close.
    EXPECT_TRUE(stuck.WaitForClose(std::chrono::seconds(10)));
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The sanitizers keep freed memory aside, so the host's peak means something only without them.
    EXPECT_LT(VmHwmKiB(host->Pid()) - idleHwm, long(3 * kQueueLimit / 1024) + 32 * 1024);
#endif

    host->Signal(SIGTERM);
    EXPECT_EQ(host->WaitForExit(), 0) << host->Errors();
}

}  // namespace
