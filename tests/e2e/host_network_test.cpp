// The real host over loopback TCP: handhelds on 4343, network plugins on 4242.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>

#include "chat_protocol.h"
#include "handheld_client.h"
#include "host_instance.h"
#include "task_limit.h"
#include "wait.h"

namespace {

constexpr unsigned kHandheldPort = 4343;
constexpr unsigned kPluginPort = 4242;

Bytes Packet(BYTE command, const std::string& payload = "") { return MakePacketBytes(command, payload); }

// The extended header (length 65535, then 32 bits) whatever the payload's size.
Bytes ExtendedPacket(BYTE command, const Bytes& payload) {
    const uint32_t n = uint32_t(payload.size());
    Bytes packet{command, 0xFF, 0xFF, BYTE(n), BYTE(n >> 8), BYTE(n >> 16), BYTE(n >> 24)};
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

// A network plugin's packet: the id byte follows the header, short or extended.
Bytes WithUserId(Bytes packet, BYTE userId) {
    packet.insert(packet.begin() + long(packet[1] == 0xFF && packet[2] == 0xFF ? 7 : 3), userId);
    return packet;
}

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

    plugin.Send(WithUserId(Packet(NP_PLUGIN_NAME, "Notes"), NP_NO_USER));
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

TEST_F(HostNetworkTest, ExtendedConnectPacketsAreReadAsFarAsTheirLongLength) {
    // Short enough for the short form, sent in the long one.
    HandheldClient client = Handheld();
    const Bytes connect = ConnectPacket("Echo", "Ann");
    client.Send(ExtendedPacket(LINK_CONNECT, Bytes(connect.begin() + 3, connect.end())));
    EXPECT_EQ(client.ReceiveCommand(LINK_ACCEPTED), (Bytes{LINK_ACCEPTED, 0, 0}));
    // Too long for the short form.
    HandheldClient longName = Handheld();
    longName.Send(ConnectPacket("Echo", std::string(70000, 'n')));
    EXPECT_EQ(longName.ReceiveCommand(LINK_ACCEPTED), (Bytes{LINK_ACCEPTED, 0, 0}));
}

TEST_F(HostNetworkTest, NetworkPluginNamedInTheExtendedFormIsFound) {
    HandheldClient plugin = HandheldClient::Tcp(kPluginPort);
    ASSERT_TRUE(plugin.Connected());
    plugin.Send(WithUserId(ExtendedPacket(NP_PLUGIN_NAME, {'N', 'o', 't', 'e', 's'}), NP_NO_USER));
    EXPECT_TRUE(WaitUntil([&] {
        HandheldClient client = Handheld();
        client.Send(ConnectPacket("Notes", "Ann"));
        return client.Receive() == Bytes{LINK_ACCEPTED, 0, 0};
    }));
}

TEST_F(HostNetworkTest, NetworkPluginPingsComeBackWithTheirIdByteWhoeverHoldsIt) {
    HandheldClient plugin = HandheldClient::Tcp(kPluginPort);
    ASSERT_TRUE(plugin.Connected());
    plugin.Send(WithUserId(Packet(NP_PLUGIN_NAME, "Notes"), NP_NO_USER));
    // A user on the connection, so one of the ids is held.
    HandheldClient ann = Handheld();
    ASSERT_TRUE(WaitUntil([&] {
        ann.Send(ConnectPacket("Notes", "Ann"));
        return ann.Receive() == Bytes{LINK_ACCEPTED, 0, 0};
    }));
    auto joined = plugin.Receive(std::chrono::seconds(10), true);
    ASSERT_TRUE(joined);
    const BYTE annId = (*joined)[3];
    for (BYTE id : {annId, NP_ALL_USERS, BYTE(annId + 1), BYTE(254), NP_NO_USER}) {
        plugin.Send({LINK_PING, 0, 0, id});
        EXPECT_EQ(plugin.Receive(std::chrono::seconds(10), true), (Bytes{LINK_PING, 0, 0, id})) << int(id);
    }
    plugin.Send(WithUserId(ExtendedPacket(LINK_PING, {}), 7));
    EXPECT_EQ(plugin.Receive(std::chrono::seconds(10), true), (Bytes{LINK_PING, 0, 0, 7}));
    // Pings are the host's to answer: the user hears none of them.
    EXPECT_TRUE(ann.Silent(std::chrono::milliseconds(200)));
}

TEST_F(HostNetworkTest, AConnectionWithoutAReaderThreadIsClosedAndTheOthersAreServed) {
    TaskLimit limit;
    if (!limit.Available()) GTEST_SKIP() << "no pids control group to hold the host in";
    HandheldClient ann = Attach("Echo", "Ann");
    ASSERT_TRUE(limit.Hold(m_host->Pid()));
    ASSERT_TRUE(limit.Freeze());
    HandheldClient refused = Handheld();
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ASSERT_EQ(::getsockname(refused.Descriptor(), reinterpret_cast<sockaddr*>(&local), &length), 0);
    EXPECT_TRUE(refused.WaitForClose());
    const std::string said = "TavolinPC: no thread to read the connection from 127.0.0.1:" +
                             std::to_string(ntohs(local.sin_port)) + "; it is closed\n";
    EXPECT_TRUE(m_host->WaitForError(said));
    ann.Send(Packet(0x41, "x"));
    EXPECT_EQ(ann.Receive(), Packet(0x41, "x"));
    ASSERT_TRUE(limit.Release());
    HandheldClient bob = Attach("Echo", "Bob");
    bob.Send(Packet(0x41, "y"));
    EXPECT_EQ(bob.Receive(), Packet(0x41, "y"));
    const std::string errors = m_host->Errors();
    EXPECT_EQ(errors.find(said), errors.rfind(said)) << "said more than once";
}

// A TCP user is served by the host's reply server; a user on a COM port gets a reply thread of its
// own, and one that finds no thread for it is refused before the plugin hears of it.
TEST_F(HostNetworkTest, AJoinWithoutAReplyThreadIsRefusedBeforeThePluginHearsOfIt) {
    TaskLimit limit;
    if (!limit.Available()) GTEST_SKIP() << "no pids control group to hold the host in";
    HandheldClient ann = Attach("TavolinChat", "Ann");
    EXPECT_EQ(ann.Receive(), (Bytes{CHAT_USER_JOINED, 4, 0, 3, 'A', 'n', 'n'}));
    // The port's thread reads the line from the start; Bob's reply thread would come after the limit.
    HandheldClient& bob = m_com3->Handheld();
    bob.Send(Packet(LINK_PING));
    ASSERT_EQ(bob.Receive(), Packet(LINK_PING));
    ASSERT_TRUE(limit.Hold(m_host->Pid()));
    ASSERT_TRUE(limit.Freeze());
    bob.Send(ConnectPacket("TavolinChat", "Bob"));
    EXPECT_TRUE(m_host->WaitForError("TavolinPC: no reply thread for Bob at TavolinChat; the connection is refused\n"));
    EXPECT_TRUE(ann.Silent(std::chrono::milliseconds(300))) << "the room heard of Bob";
    // Bob's record is gone; a room that still listed it would read it for the next line to all.
    ASSERT_TRUE(limit.Release());
    HandheldClient cy = Attach("TavolinChat", "Cy");
    EXPECT_EQ(ann.Receive(), (Bytes{CHAT_USER_JOINED, 3, 0, 2, 'C', 'y'}));
    ann.Send(Packet(CHAT_TO_ALL, "hi"));
    const Bytes line{CHAT_TO_ALL, 6, 0, 3, 'A', 'n', 'n', 'h', 'i'};
    EXPECT_EQ(ann.Receive(), line);
    EXPECT_EQ(cy.ReceiveCommand(CHAT_TO_ALL), line);
}

// A header that announces more than any packet may hold, from a handheld and from a network
// plugin: the link ends and says why; what follows is never taken as a packet.
TEST_F(HostNetworkTest, AHeaderBeyondEveryCapEndsItsConnection) {
    const Bytes enormous{0x41, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    HandheldClient ann = Attach("Echo", "Ann");
    ann.Send(enormous);
    ann.Send(Packet(0x41, "x"));
    EXPECT_TRUE(ann.WaitForClose());
    HandheldClient plugin = HandheldClient::Tcp(kPluginPort);
    ASSERT_TRUE(plugin.Connected());
    plugin.Send({0x41, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1});
    plugin.Send(WithUserId(Packet(NP_PLUGIN_NAME, "Notes"), NP_NO_USER));
    EXPECT_TRUE(plugin.WaitForClose());
    // Each link is named by its peer's address and port.
    const std::string said =
        " announced a payload of 4294967295 bytes, more than the host takes; its link ends\n";
    EXPECT_TRUE(WaitUntil([&] {
        const std::string errors = m_host->Errors();
        const size_t first = errors.find(said);
        return first != std::string::npos && errors.find(said, first + 1) != std::string::npos;
    })) << m_host->Errors();
    HandheldClient bob = Attach("Echo", "Bob");
    bob.Send(ConnectPacket("Notes", "Bob"));
    EXPECT_EQ(bob.ReceiveCommand(LINK_NO_PLUGIN), (Bytes{LINK_NO_PLUGIN, 0, 0})) << "the plugin never got its name";
}

// A line that keeps sending after a HotSync wake-up is drained on its own thread, and only for
// a while: the main thread serves the network meanwhile, and the line is read again after.
TEST_F(HostNetworkTest, ALineThatNeverGoesQuietAfterAWakeUpHoldsNothingElse) {
    HandheldClient& cradle = m_com3->Handheld();
    cradle.Send({0x00, 0xE0, 0x00});
    ASSERT_TRUE(m_host->WaitForError("HotSync is not enabled for this COM port."));
    std::atomic<bool> stop{false};
    std::thread noise([&] {
        // A ping every half second: never quiet for a second, and packets once read again.
        while (!stop) {
            cradle.Send(Packet(LINK_PING));
            WaitUntil([&] { return stop.load(); }, std::chrono::milliseconds(500));
        }
    });
    HandheldClient ann = Attach("Echo", "Ann");
    ann.Send(Packet(0x41, "x"));
    EXPECT_EQ(ann.Receive(std::chrono::seconds(2)), Packet(0x41, "x"));
    EXPECT_TRUE(m_host->WaitForError("TavolinPC: COM3 never went quiet; its input is dropped\n"));
    EXPECT_EQ(cradle.Receive(), Packet(LINK_PING)) << "the line is read again while it still sends";
    stop = true;
    noise.join();
}

// A host started with few descriptors, run out of them by handhelds that connect.
TEST(HostOutOfDescriptors, ANewConnectionIsClosedAtOnceAndTheOthersAreServed) {
    HostInstance instance;
    instance.SeedSettings({DwordLine("AllowNetworking", 1), DwordLine("AutoCloseHotSync", 0)});
    std::unique_ptr<ChildProcess> host = instance.Start();
    // Lowered before the host has opened anything of its own, as if started under the limit.
    const rlimit few{48, 48};
    ASSERT_EQ(::prlimit(host->Pid(), RLIMIT_NOFILE, &few, nullptr), 0);
    ASSERT_TRUE(host->WaitForError("Dialog: ")) << host->Errors();
    HandheldClient ann = HandheldClient::Tcp(kHandheldPort);
    ann.Send(ConnectPacket("Echo", "Ann"));
    ASSERT_EQ(ann.ReceiveCommand(LINK_ACCEPTED), (Bytes{LINK_ACCEPTED, 0, 0})) << host->Errors();
    ASSERT_TRUE(ann.Receive());  // Echo's greeting

    // Each connection served answers its ping; the first the host has no descriptor for is
    // closed, where before it was left waiting for ever while the host spun on its notice.
    std::vector<HandheldClient> served;
    bool refused = false;
    while (served.size() < size_t(few.rlim_cur)) {
        HandheldClient client = HandheldClient::Tcp(kHandheldPort);
        ASSERT_TRUE(client.Connected());
        client.Send(Packet(LINK_PING));
        if (client.Receive(std::chrono::seconds(5)) != Packet(LINK_PING)) {
            refused = client.WaitForClose();
            break;
        }
        served.push_back(std::move(client));
    }
    EXPECT_TRUE(refused) << served.size() << " served";
    HandheldClient late = HandheldClient::Tcp(kHandheldPort);
    EXPECT_TRUE(late.WaitForClose());

    ann.Send(Packet(0x41, "x"));
    EXPECT_EQ(ann.Receive(), Packet(0x41, "x"));
    for (HandheldClient& client : served) {
        client.Send(Packet(LINK_PING));
        EXPECT_EQ(client.Receive(), Packet(LINK_PING));
    }
    // Once handhelds hang up there is room again.
    served.clear();
    EXPECT_TRUE(WaitUntil([&] {
        HandheldClient bob = HandheldClient::Tcp(kHandheldPort);
        bob.Send(ConnectPacket("Echo", "Bob"));
        return bob.ReceiveCommand(LINK_ACCEPTED, std::chrono::milliseconds(500)) == Bytes{LINK_ACCEPTED, 0, 0};
    }));
    host->Signal(SIGTERM);
    EXPECT_EQ(host->WaitForExit(), 0) << host->Errors();
}

// Hosts that give connections from the network less time, or less room, to say who they are.
class UnidentifiedConnectionTest : public ::testing::Test {
protected:
    void StartHost(const std::string& setting) {
        m_instance.SeedSettings({DwordLine("AllowNetworking", 1), DwordLine("AutoCloseHotSync", 0), setting});
        m_host = m_instance.Start();
        ASSERT_TRUE(m_host->WaitForError("Dialog: ")) << m_host->Errors();
        m_ann = HandheldClient::Tcp(kHandheldPort);
        m_ann.Send(ConnectPacket("Echo", "Ann"));
        ASSERT_EQ(m_ann.ReceiveCommand(LINK_ACCEPTED), (Bytes{LINK_ACCEPTED, 0, 0})) << m_host->Errors();
        ASSERT_TRUE(m_ann.Receive());  // Echo's greeting
    }

    void TearDown() override {
        if (!m_host) return;
        m_host->Signal(SIGTERM);
        EXPECT_EQ(m_host->WaitForExit(), 0) << m_host->Errors();
    }

    // A connection the host has taken and reads: its ping has come back.
    static HandheldClient Taken(bool plugin) {
        HandheldClient client = HandheldClient::Tcp(plugin ? kPluginPort : kHandheldPort);
        EXPECT_TRUE(Answers(client, plugin));
        return client;
    }

    static bool Answers(HandheldClient& client, bool plugin) {
        if (!plugin) return client.Send(Packet(LINK_PING)) && client.Receive() == Packet(LINK_PING);
        return client.Send({LINK_PING, 0, 0, NP_NO_USER}) &&
               client.Receive(std::chrono::seconds(10), true) == Bytes{LINK_PING, 0, 0, NP_NO_USER};
    }

    // The handheld that chats all along keeps its link.
    void ExpectAnnServed(const std::string& line) {
        m_ann.Send(Packet(0x41, line));
        EXPECT_EQ(m_ann.Receive(), Packet(0x41, line));
    }

    HostInstance m_instance;
    std::unique_ptr<ChildProcess> m_host;
    HandheldClient m_ann{-1};
};

TEST_F(UnidentifiedConnectionTest, ThoseThatSayNothingInTimeAreClosed) {
    constexpr unsigned kTimeoutMs = 1500;
    StartHost(DwordLine("IdentifyTimeout", kTimeoutMs));
    std::vector<HandheldClient> silent, pinging;
    for (int i = 0; i < 8; ++i) silent.push_back(HandheldClient::Tcp(i % 2 ? kPluginPort : kHandheldPort));
    // Pings are answered, but say nothing of who is there.
    for (int i = 0; i < 4; ++i) pinging.push_back(Taken(i % 2 == 1));
    HandheldClient bob = HandheldClient::Tcp(kHandheldPort);
    bob.Send(ConnectPacket("Echo", "Bob"));
    EXPECT_EQ(bob.ReceiveCommand(LINK_ACCEPTED), (Bytes{LINK_ACCEPTED, 0, 0}));
    HandheldClient notes = HandheldClient::Tcp(kPluginPort);
    notes.Send(WithUserId(Packet(NP_PLUGIN_NAME, "Notes"), NP_NO_USER));
    ExpectAnnServed("before");

    for (auto* group : {&silent, &pinging})
        for (HandheldClient& client : *group) EXPECT_TRUE(client.WaitForClose(std::chrono::seconds(5)));
    ExpectAnnServed("after");
    bob.Send(Packet(0x41, "b"));
    EXPECT_EQ(bob.ReceiveCommand(0x41), Packet(0x41, "b"));
    EXPECT_TRUE(Answers(notes, true));
}

TEST_F(UnidentifiedConnectionTest, WhenTooManyWaitTheOldestAreClosedFirst) {
    StartHost(DwordLine("MaxUnidentified", 4));
    // Handhelds and plugins share the room, each taken before the next connects.
    const std::vector<bool> plugin{false, true, false, false, true, false, false, true, false, false};
    std::vector<HandheldClient> waiting;
    for (bool p : plugin) waiting.push_back(Taken(p));
    for (size_t i = 0; i < 6; ++i) EXPECT_TRUE(waiting[i].WaitForClose()) << i;
    for (size_t i = 6; i < waiting.size(); ++i) EXPECT_TRUE(Answers(waiting[i], plugin[i])) << i;
    ExpectAnnServed("a");

    // One that says who it is leaves the room to a newcomer.
    waiting[6].Send(ConnectPacket("Echo", "Cy"));
    EXPECT_EQ(waiting[6].ReceiveCommand(LINK_ACCEPTED), (Bytes{LINK_ACCEPTED, 0, 0}));
    HandheldClient newcomer = Taken(false);
    for (size_t i = 7; i < waiting.size(); ++i) EXPECT_TRUE(Answers(waiting[i], plugin[i])) << i;
    EXPECT_TRUE(Answers(newcomer, false));
    ExpectAnnServed("b");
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
