// The network transport against a fake host on the host port: payloads that arrive in parts, late
// or cut short, headers still arriving, sends the socket takes in part, a host that cannot be
// reached or is named instead of numbered, a host that goes away, and the connected callback.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "link_test_support.h"
#include "loopback_listener.h"
#include "packet.h"
#include "recording_shell.h"
#include "wait.h"

namespace {

using namespace std::chrono_literals;

const Bytes kAnn{'A', 'n', 'n', 0};

class LinkNetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_link.clock = &m_clock;
        SetDeviceName("Ann");
    }
    void TearDown() override { LinkClose(&m_link); }

    void Listen() { m_host = MakeNetworkHost(); }
    HandheldClient& Peer() { return m_host->Peer(); }

    void OpenAndAccept() {
        Listen();
        ASSERT_TRUE(LinkOpen(&m_link, "Echo", CONN_NETWORK, "127.0.0.1"));
        ASSERT_EQ(Peer().Receive(), HandheldConnect("Echo", kAnn, 1));
        ASSERT_TRUE(Peer().Send({LINK_ACCEPTED, 0, 0}));
        ASSERT_TRUE(PollLink(m_link, [&] { return m_link.connected == TRUE; }));
    }

    // Bytes the link's socket has received and not yet read.
    int Unread() const {
        int queued = -1;
        ioctl(m_link.socket, FIONREAD, &queued);
        return queued;
    }

    ScopedConfigHome m_config;
    RecordingShell m_shell;
    ManualClock m_clock;
    std::unique_ptr<FakeHost> m_host;
    LinkContext m_link;
};

TEST_F(LinkNetworkTest, APayloadInPartsReportsProgressAfterEachPartButTheFirst) {
    OpenAndAccept();
    Bytes payload(1000);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = BYTE(i * 7);
    // The header for 1000 bytes with the first part.
    Bytes first = MakePacketBytes(0x41, payload);
    first.resize(3 + 300);
    ASSERT_TRUE(Peer().Send(first));
    DWORD length = 0;
    ASSERT_TRUE(WaitUntil([&] { return LinkReadHeader(&m_link, &length, 5) == 0x41; }));
    ASSERT_EQ(length, 1000u);
    // The rest follows in two parts, each once the link has taken everything before it.
    std::thread sender([&] {
        for (auto [from, to] : {std::pair{300, 600}, std::pair{600, 1000}}) {
            if (!WaitUntil([&] { return Unread() == 0; })) return;
            Peer().Send(Bytes(payload.begin() + from, payload.begin() + to));
        }
    });
    Bytes got(1000);
    // A wait long enough for a slow test machine; the clients use half a second.
    std::vector<int> reports;
    EXPECT_TRUE(LinkReadExact(&m_link, got.data(), 1000, 500, [&](int percent) { reports.push_back(percent); }));
    sender.join();
    EXPECT_EQ(got, payload);
    EXPECT_EQ(reports, (std::vector<int>{60, 100}));
}

TEST_F(LinkNetworkTest, APayloadALittleBehindItsHeaderIsReadWhole) {
    OpenAndAccept();
    ASSERT_TRUE(Peer().Send({0x41, 5, 0}));
    DWORD length = 0;
    ASSERT_TRUE(WaitUntil([&] { return LinkReadHeader(&m_link, &length, 5) == 0x41; }));
    // The payload is on its way while the read starts; the delay stands for a slow network.
    std::thread sender([&] {
        std::this_thread::sleep_for(100ms);
        Peer().Send({'h', 'e', 'l', 'l', 'o'});
    });
    char got[5] = {};
    EXPECT_TRUE(LinkReadExact(&m_link, got, 5, 50, nullptr));
    sender.join();
    EXPECT_EQ(std::string(got, 5), "hello");
    EXPECT_TRUE(m_link.connected);
    EXPECT_FALSE(LinkTakePositionLost(&m_link));
}

TEST_F(LinkNetworkTest, APayloadThatComesShortRebuildsTheLinkAndSaysSo) {
    OpenAndAccept();
    int connectedCalls = 0;
    LinkSetOnConnected(&m_link, [&](LinkContext*) { ++connectedCalls; });
    // 100 announced, 90 sent: the rest, when it comes, would be read as headers ("AA" is a
    // length of 16705 that swallows the next packet).
    Bytes cut = MakePacketBytes(0x49, Bytes(100, 'A'));
    cut.resize(3 + 90);
    ASSERT_TRUE(Peer().Send(cut));
    DWORD length = 0;
    ASSERT_TRUE(WaitUntil([&] { return LinkReadHeader(&m_link, &length, 5) == 0x49; }));
    Bytes got(100);
    EXPECT_FALSE(LinkReadExact(&m_link, got.data(), 100, 5, nullptr));
    EXPECT_TRUE(LinkTakePositionLost(&m_link));
    EXPECT_FALSE(LinkTakePositionLost(&m_link));
    EXPECT_FALSE(m_link.connected);
    EXPECT_TRUE(Peer().WaitForClose());
    EXPECT_FALSE(LinkSend(&m_link, 'A', "x", 1));

    // Rebuilt in its time; the new connection starts clean and the client's callback runs again.
    m_clock.Advance(2000);
    EXPECT_TRUE(PollReconnect(m_link));
    ASSERT_TRUE(m_host->NextPeer());
    EXPECT_EQ(Peer().Receive(), HandheldConnect("Echo", kAnn, 1));
    ASSERT_TRUE(Peer().Send({LINK_ACCEPTED, 0, 0, 'B', 1, 0, 'b'}));
    ASSERT_TRUE(WaitUntil([&] { return LinkReadHeader(&m_link, &length, 5) == 'B'; }));
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(connectedCalls, 1);
}

TEST_F(LinkNetworkTest, AHostThatClosesTheConnectionIsLinkLoss) {
    OpenAndAccept();
    Peer().Close();
    DWORD length = 0;
    // A read that does not wait notices it too.
    EXPECT_TRUE(WaitUntil([&] {
        EXPECT_EQ(LinkReadHeader(&m_link, &length, 0), 0);
        return !m_link.connected;
    }));
    EXPECT_EQ(m_link.socket, -1);
    EXPECT_FALSE(LinkSend(&m_link, 'A', "x", 1));
    m_clock.Advance(2000);
    EXPECT_TRUE(PollReconnect(m_link));
    ASSERT_TRUE(m_host->NextPeer());
    EXPECT_EQ(Peer().Receive(), HandheldConnect("Echo", kAnn, 1));
}

TEST_F(LinkNetworkTest, AHeaderStillArrivingIsLeftWholeForTheNextRead) {
    OpenAndAccept();
    const Bytes longForm = {'L', 0xFF, 0xFF, 2, 0, 0, 0, 'o', 'k'};
    DWORD length = 0;
    for (size_t split : {size_t(2), size_t(5)}) {
        SCOPED_TRACE(split);
        ASSERT_TRUE(Peer().Send(Bytes(longForm.begin(), longForm.begin() + long(split))));
        ASSERT_TRUE(WaitUntil([&] { return Unread() == int(split); }));
        EXPECT_EQ(LinkReadHeader(&m_link, &length, 0), 0);
        EXPECT_EQ(Unread(), int(split));
        ASSERT_TRUE(Peer().Send(Bytes(longForm.begin() + long(split), longForm.end())));
        ASSERT_TRUE(WaitUntil([&] { return LinkReadHeader(&m_link, &length, 0) == 'L'; }));
        EXPECT_EQ(length, 2u);
        char ok[2];
        EXPECT_TRUE(LinkReadExact(&m_link, ok, 2, 50, nullptr));
        EXPECT_EQ(std::string(ok, 2), "ok");
    }
    EXPECT_TRUE(m_link.connected);
    EXPECT_FALSE(LinkTakePositionLost(&m_link));
}

TEST_F(LinkNetworkTest, APacketGoesOutWholeOrTheLinkIsDropped) {
    OpenAndAccept();
    // Far more than the socket buffers take, so the send has to wait for room.
    int small = 4096;
    ASSERT_EQ(setsockopt(m_link.socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    Bytes big(4 * 1024 * 1024);
    for (size_t i = 0; i < big.size(); ++i) big[i] = BYTE(i * 13 + i / 4093);
    Bytes received;
    std::thread reader([&] {
        BYTE chunk[65536];
        while (received.size() < big.size()) {
            ssize_t n = ::recv(Peer().Descriptor(), chunk, sizeof chunk, 0);
            if (n <= 0) return;
            received.insert(received.end(), chunk, chunk + n);
        }
    });
    EXPECT_TRUE(LinkSendRaw(&m_link, big.data(), int(big.size())));
    reader.join();
    EXPECT_TRUE(received == big);
    EXPECT_TRUE(m_link.connected);

    // A host that takes nothing more: the rest never fits, and the link goes rather than leave
    // half a packet on the wire.
    Bytes more(16 * 1024 * 1024, 0x5A);
    EXPECT_FALSE(LinkSendRaw(&m_link, more.data(), int(more.size())));
    EXPECT_FALSE(m_link.connected);
    EXPECT_EQ(m_link.socket, -1);
}

TEST_F(LinkNetworkTest, TheConnectedCallbackRunsOnEveryNewConnection) {
    Listen();
    ASSERT_TRUE(LinkOpen(&m_link, "Echo", CONN_NETWORK, "127.0.0.1"));
    // As a client's on-connect sequence: a packet that says which connection this is.
    int connectedCalls = 0;
    LinkSetOnConnected(&m_link, [&](LinkContext* link) {
        const BYTE which = BYTE(++connectedCalls);
        LinkSend(link, 'S', &which, 1);
    });
    // The first connect goes unanswered and the library rebuilds the link; then the host accepts
    // twice, once after it closed the connection, and says "accepted" again on a connected link.
    ASSERT_TRUE(Peer().Receive());
    for (int connection = 1; connection <= 2; ++connection) {
        SCOPED_TRACE(connection);
        m_clock.Advance(2000);
        EXPECT_TRUE(PollReconnect(m_link));
        ASSERT_TRUE(m_host->NextPeer());
        ASSERT_EQ(Peer().Receive(), HandheldConnect("Echo", kAnn, 1));
        ASSERT_TRUE(Peer().Send({LINK_ACCEPTED, 0, 0, LINK_ACCEPTED, 0, 0}));
        ASSERT_TRUE(PollLink(m_link, [&] { return connectedCalls == connection; }));
        EXPECT_EQ(Peer().Receive(), (Bytes{'S', 1, 0, BYTE(connection)}));
        EXPECT_TRUE(Peer().Silent(100ms));
        Peer().Close();
        ASSERT_TRUE(PollLink(m_link, [&] { return !m_link.connected; }));
    }
    EXPECT_EQ(connectedCalls, 2);

    // The client's own open starts without one.
    LinkClose(&m_link);
    ASSERT_TRUE(LinkOpen(&m_link, "Echo", CONN_NETWORK, "127.0.0.1"));
    ASSERT_TRUE(m_host->NextPeer());
    ASSERT_TRUE(Peer().Receive());
    ASSERT_TRUE(Peer().Send({LINK_ACCEPTED, 0, 0}));
    ASSERT_TRUE(PollLink(m_link, [&] { return m_link.connected == TRUE; }));
    EXPECT_EQ(connectedCalls, 2);
}

TEST_F(LinkNetworkTest, AnUnreachableHostIsTriedAgainEveryFiveSeconds) {
    const DWORD start = m_clock.Now();
    EXPECT_FALSE(LinkOpen(&m_link, "Echo", CONN_NETWORK, "127.0.0.1"));
    EXPECT_EQ(m_link.retryAt, start + 5000);
    // The host comes up meanwhile; the link does not look before its time.
    Listen();
    m_clock.Advance(4999);
    EXPECT_TRUE(PollReconnect(m_link));
    EXPECT_FALSE(m_host->ConnectionWaiting());
    m_clock.Advance(1);
    EXPECT_TRUE(PollReconnect(m_link));
    EXPECT_EQ(Peer().Receive(), HandheldConnect("Echo", kAnn, 1));
    EXPECT_EQ(m_link.retryAt, start + 5000 + 2000);
    EXPECT_TRUE(m_shell.Boxes().empty());
}

TEST_F(LinkNetworkTest, TheLibrarysReconnectNeverWaitsForAHostThatDoesNotAnswer) {
    OpenAndAccept();
    m_host.reset();
    ASSERT_TRUE(PollLink(m_link, [&] { return !m_link.connected; }));
    // A listener whose queue is full: its connects go unanswered, as a host switched off would.
    int listener = ListenOnLoopback(LINK_HOST_PORT, 0);
    ASSERT_GE(listener, 0) << std::strerror(errno);
    HandheldClient filler = HandheldClient::Tcp(LINK_HOST_PORT);
    ASSERT_TRUE(filler.Connected());

    m_clock.Advance(2000);
    DWORD length;
    for (int poll = 0; poll < 3; ++poll) {
        EXPECT_EQ(LinkReadHeader(&m_link, &length, 0), 0);
        EXPECT_GE(m_link.pendingSocket, 0) << "the read waited for the connect";
    }
    // Given up after two seconds, and tried again five seconds later.
    m_clock.Advance(2000);
    EXPECT_EQ(LinkReadHeader(&m_link, &length, 0), 0);
    EXPECT_EQ(m_link.pendingSocket, -1);
    EXPECT_EQ(m_link.socket, -1);
    EXPECT_EQ(m_link.retryAt, m_clock.Now() + 5000);
    ::close(listener);
}

TEST_F(LinkNetworkTest, AHostGivenByNameIsNeverLookedUpAndNothingIsShown) {
    Listen();
    const DWORD start = m_clock.Now();
    EXPECT_FALSE(LinkOpen(&m_link, "Echo", CONN_NETWORK, "localhost"));
    for (DWORD round = 1; round <= 3; ++round) {
        EXPECT_EQ(m_link.retryAt, start + round * 5000);
        m_clock.Advance(5000);
        EXPECT_TRUE(PollReconnect(m_link));
    }
    EXPECT_EQ(m_link.retryAt, start + 4 * 5000);
    EXPECT_FALSE(m_host->ConnectionWaiting());
    EXPECT_EQ(m_link.socket, -1);
    EXPECT_TRUE(m_shell.Boxes().empty());
}

TEST_F(LinkNetworkTest, ASettingsStoreThatCannotBeOpenedSendsNoNameAndSaysSo) {
    Listen();
    const std::string file = m_config.Path() + "not-a-folder";
    std::ofstream(file) << "";
    setenv("XDG_CONFIG_HOME", file.c_str(), 1);
    ASSERT_TRUE(LinkOpen(&m_link, "Echo", CONN_NETWORK, "127.0.0.1"));
    EXPECT_EQ(Peer().Receive(), HandheldConnect("Echo", {}, 1));
    auto boxes = m_shell.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].text, "Can't Open Registry!");
    EXPECT_EQ(boxes[0].type, MB_OK);
}

}  // namespace
