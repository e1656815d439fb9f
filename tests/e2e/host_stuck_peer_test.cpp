// A handheld or network plugin that stops reading costs the others nothing: the host goes on
// serving and accepting, and drops a handheld once what waits for it passes the bound.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "chat_protocol.h"
#include "handheld_client.h"
#include "host_instance.h"
#include "wait.h"

namespace {

constexpr unsigned kHandheldPort = 4343;
constexpr unsigned kPluginPort = 4242;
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

HandheldClient Attach(const std::string& plugin, const std::string& name) {
    HandheldClient client = HandheldClient::Tcp(kHandheldPort);
    EXPECT_TRUE(client.Connected());
    client.Send(ConnectPacket(plugin, name));
    EXPECT_EQ(client.ReceiveCommand(LINK_ACCEPTED), (Bytes{LINK_ACCEPTED, 0, 0}));
    return client;
}

HandheldClient AttachToChat(const std::string& name) { return Attach("TavolinChat", name); }

class HostStuckPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_instance.SeedSettings({DwordLine("AllowNetworking", 1), DwordLine("AutoCloseHotSync", 0),
                                 DwordLine("SendQueueLimit", kQueueLimit)});
        // Programs outside this test run may hold the ports for a while: start again until they are ours.
        ASSERT_TRUE(WaitUntil(
            [&] {
                if (m_host) m_host->Signal(SIGTERM), m_host->WaitForExit();
                m_host = m_instance.Start();
                return m_host->WaitForError("Dialog: TavolinPC\n") &&
                       m_host->Errors().find("Can't") == std::string::npos;
            },
            std::chrono::seconds(60)))
            << m_host->Errors();
    }
    void TearDown() override {
        m_host->Signal(SIGTERM);
        EXPECT_EQ(m_host->WaitForExit(), 0) << m_host->Errors();
    }

    HostInstance m_instance;
    std::unique_ptr<ChildProcess> m_host;
};

TEST_F(HostStuckPeerTest, AHandheldThatNeverReadsIsDroppedAtTheBoundWhileTheOthersAreServed) {
    const long idleHwm = VmHwmKiB(m_host->Pid());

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
    EXPECT_LT(VmHwmKiB(m_host->Pid()) - idleHwm, long(3 * kQueueLimit / 1024) + 32 * 1024);
#endif
}

TEST_F(HostStuckPeerTest, ANetworkPluginThatNeverReadsHoldsUpOnlyWhatIsSentToIt) {
    HandheldClient plugin = HandheldClient::Tcp(kPluginPort);
    ASSERT_TRUE(plugin.Connected());
    Bytes announce = MakePacketBytes(NP_PLUGIN_NAME, "Notes");
    announce.insert(announce.begin() + 3, NP_NO_USER);
    plugin.Send(announce);
    // Until the announcement has been taken, asking finds no such plugin.
    HandheldClient ann = HandheldClient::Tcp(kHandheldPort);
    ASSERT_TRUE(WaitUntil([&] {
        ann.Send(ConnectPacket("Notes", "Ann"));
        return ann.Receive() == Bytes{LINK_ACCEPTED, 0, 0};
    }));

    // Far more than the kernel's buffers hold: Ann's sending stalls once the host's reader for her
    // waits for room on the plugin's connection.
    constexpr int kPackets = 1000;
    std::atomic<int> sent{0};
    std::thread sender([&] {
        const Bytes packet = MakePacketBytes(0x50, std::string(60000, 'n'));
        for (int i = 0; i < kPackets && ann.Send(packet); ++i) ++sent;
    });
    int seen = -1;
    auto lastChange = std::chrono::steady_clock::now();
    EXPECT_TRUE(WaitUntil(
        [&] {
            if (sent != seen) seen = sent, lastChange = std::chrono::steady_clock::now();
            return std::chrono::steady_clock::now() - lastChange > std::chrono::milliseconds(500);
        },
        std::chrono::seconds(30)));
    EXPECT_LT(sent, kPackets) << "the plugin's side took everything";
    // The host tells the plugin of a newcomer itself, into the full connection; it must not wait there.
    HandheldClient bob = Attach("Notes", "Bob");
    HandheldClient newcomer = HandheldClient::Tcp(kHandheldPort);
    newcomer.Send(MakePacketBytes(LINK_PING, ""));
    EXPECT_EQ(newcomer.Receive(std::chrono::seconds(5)), (Bytes{LINK_PING, 0, 0}));

    // The plugin goes; Ann's packets have nowhere to wait any more and her sending ends.
    plugin.Close();
    sender.join();
    EXPECT_EQ(sent, kPackets);
}

}  // namespace
