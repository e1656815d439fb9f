// The real host over loopback TCP: handhelds on 4343, network plugins on 4242.
#include <gtest/gtest.h>

#include "chat_protocol.h"
#include "handheld_client.h"
#include "host_instance.h"
#include "wait.h"

namespace {

constexpr unsigned kHandheldPort = 4343;
constexpr unsigned kPluginPort = 4242;

Bytes Packet(BYTE command, const std::string& payload = "") { return MakePacketBytes(command, payload); }

DWORD EchoGreetingId(const Bytes& packet) {
    return packet.size() == 7 && packet[0] == 'J' ? DWORD(packet[3] | packet[4] << 8 | packet[5] << 16 | packet[6] << 24)
                                                  : DWORD(-1);
}

class HostNetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_instance.SeedSettings({DwordLine("AllowNetworking", 1)});
        m_com3 = std::make_unique<PtyPort>(m_instance.ConfigHome(), 3);
        m_host = m_instance.Start({"3"});
        ASSERT_TRUE(m_host->WaitForError("Dialog: TavolinPC\n")) << m_host->Errors();
        ASSERT_EQ(m_com3->Handheld().Receive(), (Bytes{LINK_READY, 0, 0}));
    }

    void TearDown() override {
        m_host->Signal(SIGTERM);
        EXPECT_EQ(m_host->WaitForExit(), 0) << m_host->Errors();
        if (HasFailure()) ADD_FAILURE() << "host said:\n" << m_host->Errors();
    }

    HandheldClient Handheld() {
        HandheldClient client = HandheldClient::Tcp(kHandheldPort);
        EXPECT_TRUE(client.Connected());
        return client;
    }

    // A handheld attached to `plugin`, past the answer and, for Echo, its greeting with the user id.
    HandheldClient Attach(const std::string& plugin, const std::string& name, DWORD* id = nullptr) {
        HandheldClient client = Handheld();
        client.Send(ConnectPacket(plugin, name));
        EXPECT_EQ(client.ReceiveCommand(LINK_ACCEPTED), (Bytes{LINK_ACCEPTED, 0, 0}));
        if (plugin == "Echo") {
            std::optional<Bytes> greeting = client.Receive();
            EXPECT_TRUE(greeting);
            if (greeting && id) *id = EchoGreetingId(*greeting);
        }
        return client;
    }

    HostInstance m_instance;
    std::unique_ptr<PtyPort> m_com3;
    std::unique_ptr<ChildProcess> m_host;
};

TEST_F(HostNetworkTest, PingIsAnsweredAndUnknownPluginsRefused) {
    HandheldClient client = Handheld();
    client.Send(Packet(LINK_PING, "anything"));
    EXPECT_EQ(client.Receive(), (Bytes{LINK_PING, 0, 0}));
    client.Send(ConnectPacket("NoSuchPlugin", "Ann"));
    EXPECT_EQ(client.Receive(), (Bytes{LINK_NO_PLUGIN, 0, 0}));
    client.Send(ConnectPacket("..\\Echo", "Ann"));
    EXPECT_EQ(client.Receive(), (Bytes{LINK_NO_PLUGIN, 0, 0}));
    client.Send(ConnectPacket("tavolinchat", "Ann"));
    // The chat plugin's join notice may come before the host's answer.
    EXPECT_EQ(client.ReceiveCommand(LINK_ACCEPTED), (Bytes{LINK_ACCEPTED, 0, 0}));
}

TEST_F(HostNetworkTest, SocketUsersCountFromOneHundredAndDetachedIdsAreTakenOver) {
    DWORD first = 0, second = 0, third = 0;
    HandheldClient a = Attach("Echo", "Ann", &first);
    HandheldClient b = Attach("Echo", "Bob", &second);
    EXPECT_EQ(first, 100u);
    EXPECT_EQ(second, 101u);
    a.Send(ConnectPacket("", ""));  // detach: no answer
    EXPECT_TRUE(a.Silent(std::chrono::milliseconds(200)));
    HandheldClient c = Attach("Echo", "Cy", &third);
    EXPECT_EQ(third, 100u);
    EXPECT_TRUE(a.WaitForClose());
    // A handheld that hangs up leaves, and its id is free again.
    b.Close();
    ASSERT_TRUE(m_host->WaitForError("Echo: left 101\n"));
    DWORD fourth = 0;
    HandheldClient d = Attach("Echo", "Di", &fourth);
    EXPECT_EQ(fourth, 101u);
}

TEST_F(HostNetworkTest, ThreeZeroBytesNeverReachThePlugin) {
    HandheldClient client = Attach("Echo", "Ann");
    client.Send({0x00, 0x00, 0x00});
    client.Send(Packet(0x41, "x"));
    EXPECT_EQ(client.Receive(), Packet(0x41, "x"));
    EXPECT_TRUE(client.Silent(std::chrono::milliseconds(200)));
}

TEST_F(HostNetworkTest, NetworkPluginAnnouncesItselfAndServesItsUsers) {
    HandheldClient plugin = HandheldClient::Tcp(kPluginPort);
    ASSERT_TRUE(plugin.Connected());
    // Not findable before it has a name.
    HandheldClient early = Handheld();
    early.Send(ConnectPacket("Notes", "Ann"));
    EXPECT_EQ(early.Receive(), (Bytes{LINK_NO_PLUGIN, 0, 0}));

    Bytes announce = Packet(NP_PLUGIN_NAME, "Notes");
    announce.insert(announce.begin() + 3, NP_NO_USER);
    plugin.Send(announce);
    // One handheld after the other: a newcomer takes the id of a user left without a plugin, and
    // until the announcement has been taken (on the plugin link's thread) asking finds none.
    auto attach = [&](const char* name) {
        HandheldClient client = Handheld();
        EXPECT_TRUE(WaitUntil([&] {
            client.Send(ConnectPacket("Notes", name));
            return client.Receive() == Bytes{LINK_ACCEPTED, 0, 0};
        }));
        return client;
    };
    HandheldClient ann = attach("Ann");
    HandheldClient bob = attach("Bob");
    auto joinedAnn = plugin.Receive(std::chrono::seconds(10), true);
    auto joinedBob = plugin.Receive(std::chrono::seconds(10), true);
    ASSERT_TRUE(joinedAnn && joinedBob);
    EXPECT_EQ(*joinedAnn, (Bytes{NP_USER_JOINED, 3, 0, (*joinedAnn)[3], 'A', 'n', 'n'}));
    const BYTE annId = (*joinedAnn)[3], bobId = (*joinedBob)[3];
    EXPECT_NE(annId, bobId);

    // A handheld's packet reaches the plugin with its id; id 0 goes to all, 255 to nobody.
    ann.Send(Packet(0x50, "hi"));
    EXPECT_EQ(plugin.Receive(std::chrono::seconds(10), true), (Bytes{0x50, 2, 0, annId, 'h', 'i'}));
    plugin.Send({0x51, 1, 0, NP_ALL_USERS, 'a'});
    plugin.Send({0x52, 1, 0, NP_NO_USER, 'n'});
    plugin.Send({0x53, 1, 0, bobId, 'b'});
    EXPECT_EQ(ann.Receive(), (Bytes{0x51, 1, 0, 'a'}));
    EXPECT_EQ(bob.Receive(), (Bytes{0x51, 1, 0, 'a'}));
    EXPECT_EQ(bob.Receive(), (Bytes{0x53, 1, 0, 'b'}));
    EXPECT_TRUE(ann.Silent(std::chrono::milliseconds(200)));

    // Leaving is announced; then the plugin disconnects and can no longer be found.
    bob.Send(ConnectPacket("", ""));
    EXPECT_EQ(plugin.Receive(std::chrono::seconds(10), true), (Bytes{NP_USER_LEFT, 0, 0, bobId}));
    plugin.Close();
    EXPECT_TRUE(WaitUntil([&] {
        HandheldClient late = Handheld();
        late.Send(ConnectPacket("Notes", "Cy"));
        return late.Receive() == Bytes{LINK_NO_PLUGIN, 0, 0};
    }));
    ann.Send(Packet(0x50, "lost"));
    EXPECT_TRUE(ann.Silent(std::chrono::milliseconds(200)));
}

TEST_F(HostNetworkTest, ChatAcrossSocketAndPortUsers) {
    HandheldClient ann = Attach("TavolinChat", "Ann");
    EXPECT_EQ(ann.Receive(), (Bytes{CHAT_USER_JOINED, 4, 0, 3, 'A', 'n', 'n'}));
    HandheldClient& bob = m_com3->Handheld();
    bob.Send(ConnectPacket("TavolinChat", "Bob"));
    EXPECT_EQ(bob.ReceiveCommand(LINK_ACCEPTED), (Bytes{LINK_ACCEPTED, 0, 0}));
    EXPECT_EQ(ann.Receive(), (Bytes{CHAT_USER_JOINED, 4, 0, 3, 'B', 'o', 'b'}));
    EXPECT_EQ(bob.Receive(), (Bytes{CHAT_USER_JOINED, 4, 0, 3, 'B', 'o', 'b'}));
    EXPECT_EQ(bob.Receive(), (Bytes{CHAT_USER_JOINED, 4, 0, 3, 'A', 'n', 'n'}));
    bob.Send(Packet(CHAT_TO_ALL, "yo"));
    const Bytes line{CHAT_TO_ALL, 6, 0, 3, 'B', 'o', 'b', 'y', 'o'};
    EXPECT_EQ(ann.Receive(), line);
    EXPECT_EQ(bob.Receive(), line);
}

}  // namespace
