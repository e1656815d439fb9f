// The link against the real host, over TCP and over a COM port: the host's COM3 and the handheld's
// COM1 are two pseudo-terminals joined by a null-modem cable the test plays.
#include <gtest/gtest.h>

#include "host_instance.h"
#include "link_test_support.h"
#include "packet.h"
#include "recording_shell.h"
#include "wait.h"

namespace {

using namespace std::chrono_literals;

constexpr unsigned kHostPort = 3;

int64_t NeverAsleep() { return 0; }


size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class LinkHostTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        m_link.clock = &m_clock;
        m_link.powerEvents = &m_power;
        SetDeviceName("Ann");
        m_instance.SeedSettings({DwordLine("AllowNetworking", 1)});
        m_host = m_instance.Start({std::to_string(kHostPort)});
        ASSERT_TRUE(m_host->WaitForError("Dialog: TavolinPC\n")) << m_host->Errors();
        // The host greets its port once as it opens it; the cable is plugged in after that.
        ASSERT_EQ(m_hostPort.Handheld().Receive(), (Bytes{LINK_READY, 0, 0}));
        if (GetParam() != CONN_NETWORK)
            m_cable = std::make_unique<NullModem>(m_hostPort.Handheld().Descriptor(), m_handheldPort.Handheld().Descriptor());
    }

    void TearDown() override {
        LinkClose(&m_link);
        StopHost();
        if (HasFailure()) ADD_FAILURE() << "host said:\n" << m_host->Errors();
    }

    void StopHost() {
        if (!m_host || m_stopped) return;
        m_stopped = true;
        m_host->Signal(SIGTERM);
        EXPECT_EQ(m_host->WaitForExit(), 0);
    }

    DWORD ExpectedUserId() const { return GetParam() == CONN_NETWORK ? 100 : kHostPort; }

    // Reads one packet if one comes: the plugin's greeting gives the user id, others are kept.
    void ReadOne() {
        DWORD length = 0;
        int command = LinkReadHeader(&m_link, &length, 5);
        if (command <= LINK_PING) return;
        Bytes payload(length);
        if (!LinkReadExact(&m_link, payload.data(), int(length), 50, nullptr)) return;
        if (command == 'J' && length == 4) {
            m_userId = DWORD(payload[0] | payload[1] << 8 | payload[2] << 16 | payload[3] << 24);
        } else {
            payload.insert(payload.begin(), BYTE(command));
            m_received.push_back(payload);
        }
    }

    // Waits for the host's answer on the link and takes it.
    bool TakeAnswer() {
        if (!WaitUntil([&] { return LinkWaitData(&m_link, 3, 1) == TRUE; })) return false;
        DWORD length;
        return LinkReadHeader(&m_link, &length, 0) == 0;
    }

    ScopedConfigHome m_config;
    PtyPort m_handheldPort{m_config.Path(), 1};
    HostInstance m_instance{{"Echo"}};
    PtyPort m_hostPort{m_instance.ConfigHome(), kHostPort};
    std::unique_ptr<ChildProcess> m_host;
    bool m_stopped = false;
    std::unique_ptr<NullModem> m_cable;
    RecordingShell m_shell;
    BeepCounter m_beeps;
    ManualClock m_clock;
    PowerEvents m_power{NeverAsleep};
    LinkContext m_link;
    std::optional<DWORD> m_userId;
    std::vector<Bytes> m_received;
};

TEST_P(LinkHostTest, TheHostAcceptsThePluginEchoesAndTheUserLeavesOnceOnClose) {
    ASSERT_TRUE(LinkOpen(&m_link, "Echo", GetParam(), "127.0.0.1"));
    int connectedCalls = 0;
    LinkSetOnConnected(&m_link, [&](LinkContext*) { ++connectedCalls; });
    // The answer and the plugin's greeting come from two threads of the host, in either order.
    ASSERT_TRUE(WaitUntil([&] {
        ReadOne();
        return m_link.connected && m_userId;
    }));
    EXPECT_EQ(*m_userId, ExpectedUserId());
    EXPECT_EQ(m_beeps.Count(), 1);
    EXPECT_EQ(connectedCalls, 1);

    ASSERT_TRUE(LinkSend(&m_link, 'A', "hi", 2));
    ASSERT_TRUE(WaitUntil([&] {
        ReadOne();
        return !m_received.empty();
    }));
    EXPECT_EQ(m_received[0], (Bytes{'A', 'h', 'i'}));

    LinkClose(&m_link);
    const std::string left = "Echo: left " + std::to_string(ExpectedUserId()) + "\n";
    ASSERT_TRUE(m_host->WaitForError(left));
    // A user still attached would be told of leaving again as the host quits.
    StopHost();
    EXPECT_EQ(Occurrences(m_host->Errors(), "Echo: left "), 1u) << m_host->Errors();
}

TEST_P(LinkHostTest, AMissingPluginIsReportedOnceAcrossRetriesAndAgainAfterTheClientReopens) {
    ASSERT_TRUE(LinkOpen(&m_link, "Missing", GetParam(), "127.0.0.1"));
    for (int answer = 0; answer < 4; ++answer) {
        SCOPED_TRACE(answer);
        ASSERT_TRUE(TakeAnswer());
        EXPECT_TRUE(m_link.noPluginShown);
        EXPECT_FALSE(m_link.connected);
        // Serial: the connect goes out again; network: the connection is built anew.
        m_clock.Advance(2000);
        EXPECT_TRUE(PollReconnect(m_link));
    }
    auto boxes = m_shell.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Plugin not Found");
    EXPECT_EQ(boxes[0].text,
              "Missing.so was not found on the host computer.  Please place this file in the TavolinPC directory");
    EXPECT_EQ(boxes[0].type, MB_ICONSTOP | MB_OK);

    LinkClose(&m_link);
    ASSERT_TRUE(LinkOpen(&m_link, "Missing", GetParam(), "127.0.0.1"));
    ASSERT_TRUE(TakeAnswer());
    EXPECT_EQ(m_shell.Boxes().size(), 2u);
    EXPECT_EQ(m_beeps.Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Transports, LinkHostTest, ::testing::Values(CONN_SERIAL, CONN_NETWORK),
                         [](const auto& info) { return std::string(ConnTypeName(info.param)); });

}  // namespace
