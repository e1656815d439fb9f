// The network transport against a fake host on the host port: payloads that arrive in parts, a
// host that cannot be reached or is named instead of numbered, a host that goes away, and the
// callback that only a client's own open restores.
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <fstream>

#include "link_test_support.h"
#include "packet.h"
#include "recording_shell.h"
#include "wait.h"

namespace {

using namespace std::chrono_literals;

std::mutex g_reportsMutex;
std::vector<int> g_reports;
void RecordProgress(int percent) {
    std::lock_guard lock(g_reportsMutex);
    g_reports.push_back(percent);
}
std::vector<int> Reports() {
    std::lock_guard lock(g_reportsMutex);
    return g_reports;
}

std::atomic<int> g_connectedCalls{0};
void CountConnected(LinkContext*) { ++g_connectedCalls; }

const Bytes kAnn{'A', 'n', 'n', 0};

class LinkNetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_link.clock = &m_clock;
        SetDeviceName("Ann");
        g_reports.clear();
        g_connectedCalls = 0;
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
    EXPECT_TRUE(LinkReadExact(&m_link, got.data(), 1000, 500, RecordProgress));
    sender.join();
    EXPECT_EQ(got, payload);
    EXPECT_EQ(Reports(), (std::vector<int>{60, 100}));
}

TEST_F(LinkNetworkTest, APayloadNotThereWhenItsReadStartsBreaksTheLink) {
    OpenAndAccept();
    ASSERT_TRUE(Peer().Send({0x41, 5, 0}));
    DWORD length = 0;
    ASSERT_TRUE(WaitUntil([&] { return LinkReadHeader(&m_link, &length, 5) == 0x41; }));
    EXPECT_EQ(LinkRead(&m_link, nullptr, 5, 50, nullptr), 0);
    EXPECT_FALSE(m_link.connected);
    EXPECT_FALSE(LinkSend(&m_link, 'A', "x", 1));
}

TEST_F(LinkNetworkTest, AnUnreachableHostIsTriedAgainEveryFiveSeconds) {
    const DWORD start = m_clock.Now();
    EXPECT_FALSE(LinkOpen(&m_link, "Echo", CONN_NETWORK, "127.0.0.1"));
    EXPECT_EQ(m_link.retryAt, start + 5000);
    // The host comes up meanwhile; the link does not look before its time.
    Listen();
    DWORD length;
    m_clock.Advance(4999);
    EXPECT_EQ(LinkReadHeader(&m_link, &length, 0), 0);
    EXPECT_FALSE(m_host->ConnectionWaiting());
    m_clock.Advance(1);
    EXPECT_EQ(LinkReadHeader(&m_link, &length, 0), 0);
    EXPECT_EQ(Peer().Receive(), HandheldConnect("Echo", kAnn, 1));
    EXPECT_EQ(m_link.retryAt, start + 5000 + 2000);
    EXPECT_TRUE(m_shell.Boxes().empty());
}

TEST_F(LinkNetworkTest, AHostGivenByNameIsNeverLookedUpAndNothingIsShown) {
    Listen();
    const DWORD start = m_clock.Now();
    EXPECT_FALSE(LinkOpen(&m_link, "Echo", CONN_NETWORK, "localhost"));
    DWORD length;
    for (DWORD round = 1; round <= 3; ++round) {
        EXPECT_EQ(m_link.retryAt, start + round * 5000);
        m_clock.Advance(5000);
        EXPECT_EQ(LinkReadHeader(&m_link, &length, 0), 0);
    }
    EXPECT_EQ(m_link.retryAt, start + 4 * 5000);
    EXPECT_FALSE(m_host->ConnectionWaiting());
    EXPECT_EQ(m_link.socket, -1);
    EXPECT_TRUE(m_shell.Boxes().empty());
}

TEST_F(LinkNetworkTest, AHostThatGoesAwayIsNoticedOnSendAndTheLinkIsRebuilt) {
    OpenAndAccept();
    Peer().Close();
    // The first send after the host has gone may still be taken; a later one fails.
    EXPECT_TRUE(WaitUntil([&] {
        LinkSend(&m_link, 'A', "x", 1);
        return !m_link.connected;
    }));
    m_clock.Advance(2000);
    DWORD length;
    EXPECT_EQ(LinkReadHeader(&m_link, &length, 0), 0);
    ASSERT_TRUE(m_host->NextPeer());
    EXPECT_EQ(Peer().Receive(), HandheldConnect("Echo", kAnn, 1));
}

TEST_F(LinkNetworkTest, OnlyTheClientsOwnOpenRestoresTheConnectedCallback) {
    Listen();
    ASSERT_TRUE(LinkOpen(&m_link, "Echo", CONN_NETWORK, "127.0.0.1"));
    LinkSetOnConnected(&m_link, CountConnected);
    ASSERT_TRUE(Peer().Receive());
    // No answer: the library rebuilds the link, and the host accepts that one.
    m_clock.Advance(2000);
    DWORD length;
    EXPECT_EQ(LinkReadHeader(&m_link, &length, 0), 0);
    ASSERT_TRUE(m_host->NextPeer());
    ASSERT_TRUE(Peer().Receive());
    ASSERT_TRUE(Peer().Send({LINK_ACCEPTED, 0, 0}));
    ASSERT_TRUE(PollLink(m_link, [&] { return m_link.connected == TRUE; }));
    EXPECT_EQ(g_connectedCalls, 0);

    LinkClose(&m_link);
    ASSERT_TRUE(LinkOpen(&m_link, "Echo", CONN_NETWORK, "127.0.0.1"));
    LinkSetOnConnected(&m_link, CountConnected);
    ASSERT_TRUE(m_host->NextPeer());
    ASSERT_TRUE(Peer().Receive());
    ASSERT_TRUE(Peer().Send({LINK_ACCEPTED, 0, 0}));
    ASSERT_TRUE(PollLink(m_link, [&] { return m_link.connected == TRUE; }));
    EXPECT_EQ(g_connectedCalls, 1);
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
