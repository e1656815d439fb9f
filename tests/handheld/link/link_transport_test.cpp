// The link over each of its three transports against a fake host end: the handshake, packets both
// ways, headers the link drops or widens, the disconnect packet, the device's name in the connect
// packet, and the connect repeated while the host does not answer.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include "link_test_support.h"
#include "packet.h"
#include "recording_shell.h"
#include "wait.h"

namespace {

using namespace std::chrono_literals;

// A constant for PowerEvents; none of the tests here signals a wake-up.
int64_t NeverAsleep() { return 0; }


// With the terminator, "Ann" becomes four bytes, matching what SetDeviceName stores and the
// connect packet then carries.
Bytes Text(const std::string& s, bool terminator = true) {
    Bytes bytes(s.begin(), s.end());
    if (terminator) bytes.push_back(0);
    return bytes;
}

// The parameter is the connection type, so each test body runs once per transport. The body goes
// through Peer(), Flag() and NothingMore() and branches on the type where a network connection
// behaves differently from a line.
class LinkTransportTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        // Made here and not as an initialised member because it depends on the test's parameter;
        // it must exist before the link opens, or there would be no port or listener to reach.
        m_host = MakeFakeHost(GetParam(), m_config.Path());
        m_link.clock = &m_clock;
        m_link.powerEvents = &m_power;
    }

    void TearDown() override { LinkClose(&m_link); }

    BYTE Flag() const { return GetParam() == CONN_INFRARED ? 0 : 1; }
    HandheldClient& Peer() { return m_host->Peer(); }

    // Opens the link; the fake host takes the new connection, if any, and the connect packet.
    void Open(const char* plugin = "Echo", const Bytes& user = Text("Ann")) {
        ASSERT_TRUE(LinkOpen(&m_link, plugin, GetParam(), "127.0.0.1"));
        // Succeeds at once for a serial host. For the network it takes the new connection and
        // replaces the one from an earlier Open, so Peer() cannot refer to the old link.
        ASSERT_TRUE(m_host->NextPeer());
        ASSERT_EQ(Peer().Receive(), HandheldConnect(plugin, user, Flag()));
        // Sending the connect is not enough: the link counts as connected after the host's answer
        // has been read.
        ASSERT_FALSE(m_link.connected);
    }

    // Nothing more arrives; a network connection has been closed after it.
    bool NothingMore() {
        // A serial line has no close to observe, so silence for 200 ms has to do. On the network
        // the close marks the end, and a receive with no wait then shows that no packet came
        // before it.
        if (GetParam() != CONN_NETWORK) return Peer().Silent(200ms);
        return Peer().WaitForClose() && !Peer().Receive(0ms);
    }

    void Accept() {
        // An acceptance has no payload, hence the two zero length bytes.
        ASSERT_TRUE(Peer().Send({LINK_ACCEPTED, 0, 0}));
        ASSERT_TRUE(PollLink(m_link, [&] { return m_link.connected == TRUE; }));
    }

    ScopedConfigHome m_config;
    RecordingShell m_shell;
    BeepCounter m_beeps;
    ManualClock m_clock;
    PowerEvents m_power{NeverAsleep};
    std::unique_ptr<FakeHost> m_host;
    LinkContext m_link;
};

int NoDelay(int socket) {
    // Stays -1 if the query fails, which matches neither of the values the tests expect.
    int on = -1;
    socklen_t size = sizeof on;
    getsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, &size);
    return on;
}

TEST_P(LinkTransportTest, NothingGoesOutUntilTheHostAcceptsThenPacketsGoBothWays) {
    SetDeviceName("Ann");
    Open();
    int connectedCalls = 0;
    LinkSetOnConnected(&m_link, [&](LinkContext*) { ++connectedCalls; });
    // Refused because the host has not answered yet, although the transport is already open.
    EXPECT_FALSE(LinkSend(&m_link, 'A', "hi", 2));
    if (GetParam() == CONN_NETWORK) {
        // The socket keeps its default batching of small writes until the host accepts; the check
        // after Accept expects it to be switched off.
        EXPECT_EQ(NoDelay(m_link.socket), 0);
    }

    Accept();
    EXPECT_EQ(m_beeps.Count(), 1);
    EXPECT_EQ(connectedCalls, 1);
    if (GetParam() == CONN_NETWORK) {
        EXPECT_EQ(NoDelay(m_link.socket), 1);
    }
    // The refused send left nothing behind: the first packet on the wire is this one.
    EXPECT_TRUE(LinkSend(&m_link, 'A', "hi", 2));
    EXPECT_EQ(Peer().Receive(), (Bytes{'A', 2, 0, 'h', 'i'}));
    // A packet without payload may pass a null pointer and is just its three header bytes.
    EXPECT_TRUE(LinkSend(&m_link, 'Z', nullptr, 0));
    EXPECT_EQ(Peer().Receive(), (Bytes{'Z', 0, 0}));

    ASSERT_TRUE(Peer().Send({'B', 3, 0, 'x', 'y', 'z'}));
    DWORD length = 0;
    int command = 0;
    // The command is kept from inside the condition: the read that succeeds has consumed the
    // header, so it cannot be asked for again.
    ASSERT_TRUE(WaitUntil([&] { return (command = LinkReadHeader(&m_link, &length, 5)) != 0; }));
    EXPECT_EQ(command, 'B');
    ASSERT_EQ(length, 3u);
    char payload[3];
    EXPECT_TRUE(LinkReadExact(&m_link, payload, 3, 50, nullptr));
    EXPECT_EQ(std::string(payload, 3), "xyz");
}

// A packet in the long form, which the handheld reads but never sends, and a short one after it.
Bytes Extended(BYTE command, uint32_t length) {
    // The two 0xFF bytes stand where a short length would and announce a 32-bit one, low byte
    // first: 10000 is 0x2710 and goes out as 0x10, 0x27, 0, 0.
    Bytes bytes{command, 0xFF, 0xFF, BYTE(length), BYTE(length >> 8), BYTE(length >> 16), BYTE(length >> 24)};
    // The filler is 0x55, the letter U, so a link that lost its place would read a command U and
    // not the D that the tests look for.
    bytes.resize(bytes.size() + length, 0x55);
    bytes.insert(bytes.end(), {'D', 0, 0});
    return bytes;
}

// One stretch of bytes sent in one go, and the results of reading it header by header.
struct HeaderCase {
    const char* name;
    Bytes bytes;
    // What successive reads give: a command and its length, or 0 and no length.
    std::vector<std::pair<int, DWORD>> reads;
};

TEST_P(LinkTransportTest, HeadersAreTakenDroppedOrWidenedAsTheyCome) {
    // A length no case uses. It shows that a read returning 0 leaves the caller's variable alone.
    constexpr DWORD kUntouched = 0xDEADBEEF;
    // A dropped header costs three bytes and no more: after 0x7F with length 1 the next read
    // starts at 0x80, and after 0x80 with length 2 at 0xFF. The 0xFF, 0xFF behind a dropped
    // command is not taken for the long form either, or the A after it would be swallowed. The
    // ping is reported with length 0 although its length bytes are 9, 9, and C follows directly.
    const std::vector<HeaderCase> cases = {
        {"DeleteAndHighCommandsAreDroppedWithTheirLengthBytes",
         {0x7F, 1, 0, 0x80, 2, 0, 0xFF, 0xFF, 0xFF, 'A', 0, 0},
         {{0, 0}, {0, 0}, {0, 0}, {'A', 0}}},
        {"ControlBytesAndTheConnectCommandAreDropped",
         {0x00, 0, 0, 0x06, 0, 0, 0x1F, 0, 0, LINK_CONNECT, 4, 0, 0x20, 1, 0, 'q'},
         {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0x20, 1}}},
        {"LengthOf65535IsFollowedByFourLengthBytes", Extended(0x7E, 10000), {{0x7E, 10000}, {'D', 0}}},
        {"PingIsReturnedWithNoLengthAndNothingSkipped", {LINK_PING, 9, 9, 'C', 0, 0}, {{LINK_PING, 0}, {'C', 0}}},
    };
    SetDeviceName("Ann");
    Open();
    Accept();
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Peer().Send(c.bytes));
        for (auto [command, length] : c.reads) {
            DWORD got = kUntouched;
            // Waiting for a full header first makes a 0 from the read mean a dropped command, not
            // bytes still on their way.
            ASSERT_TRUE(WaitQueued(m_link, PACKET_HEADER_SIZE));
            EXPECT_EQ(LinkReadHeader(&m_link, &got, 50), command);
            EXPECT_EQ(got, command ? length : kUntouched);
            // A payload announced and not read would throw every later case off.
            if (command > LINK_PING) {
                // A null buffer reads the payload and throws it away.
                EXPECT_TRUE(LinkReadExact(&m_link, nullptr, int(length), 50, nullptr));
            }
        }
    }
    EXPECT_TRUE(m_link.connected);
}

TEST_P(LinkTransportTest, PayloadsPastTheirCommandsCapAreSkipped) {
    SetDeviceName("Ann");
    Open();
    Accept();
    LinkSetPayloadCap(&m_link, 'I', LINK_IMAGE_PAYLOAD_CAP);
    // Four bytes, so that the case with five lies just past it.
    LinkSetPayloadCap(&m_link, 'N', 4);
    struct Case {
        const char* name;
        BYTE command;
        uint32_t length;
        bool returned;
    };
    // The default cap is tried at its exact value and one byte above, so the limit itself is still
    // allowed. The image case is 100 bytes over that default and passes because of the larger cap
    // set for I.
    const Case cases[] = {
        {"DefaultCapTaken", 'A', LINK_PAYLOAD_CAP, true},
        {"PastTheDefaultCap", 'A', LINK_PAYLOAD_CAP + 1, false},
        {"AnImageWithinItsCap", 'I', LINK_PAYLOAD_CAP + 100, true},
        {"PastASmallCap", 'N', 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The payload, then a packet that must still be read as one; more than a pseudo-terminal
        // holds, so it is sent while the link reads.
        auto sent = std::async(std::launch::async, [&] { return Peer().Send(Extended(c.command, c.length)); });
        DWORD length = 0;
        ASSERT_TRUE(WaitQueued(m_link, PACKET_HEADER_SIZE));
        const int command = LinkReadHeader(&m_link, &length, 50);
        if (c.returned) {
            EXPECT_EQ(command, c.command);
            EXPECT_EQ(length, c.length);
            EXPECT_TRUE(LinkReadExact(&m_link, nullptr, int(length), 50, nullptr));
        } else {
            // A payload that is too long is not announced to the caller, who therefore must not
            // try to read it.
            EXPECT_EQ(command, 0);
        }
        // Reaching D shows that the payload was consumed to its last byte, whether the caller read
        // it or the link skipped it.
        EXPECT_TRUE(WaitUntil([&] { return LinkReadHeader(&m_link, &length, 50) == 'D'; }));
        // Waits for the sending thread to finish, so the next case does not use the peer at the
        // same time.
        EXPECT_TRUE(sent.get());
    }
    EXPECT_TRUE(m_link.connected);
    EXPECT_FALSE(LinkTakePositionLost(&m_link));
}

TEST_P(LinkTransportTest, AnUnboundedLengthIsNeverTakenForAPayload) {
    SetDeviceName("Ann");
    Open();
    Accept();
    // A name that claims 4 GiB and has three bytes: skipped until it comes short.
    ASSERT_TRUE(Peer().Send({'N', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c'}));
    DWORD length = 0;
    // Skipping may take several reads. Each must return 0, so the caller is not handed a length of
    // 0xFFFFFFFF, until the link reports that it has lost its position.
    EXPECT_TRUE(WaitUntil([&] {
        EXPECT_EQ(LinkReadHeader(&m_link, &length, 5), 0);
        return LinkTakePositionLost(&m_link) == TRUE;
    }));
    // The network link drops its connection at this point, while a serial link stays connected.
    if (GetParam() == CONN_NETWORK) {
        EXPECT_FALSE(m_link.connected);
        EXPECT_TRUE(Peer().WaitForClose());
    } else {
        // The line carries on from the next packet.
        EXPECT_TRUE(m_link.connected);
        ASSERT_TRUE(Peer().Send({'B', 1, 0, 'b'}));
        EXPECT_TRUE(WaitUntil([&] { return LinkReadHeader(&m_link, &length, 5) == 'B'; }));
        EXPECT_EQ(length, 1u);
    }
}

TEST_P(LinkTransportTest, FixedSizePacketsAreReadAtTheLengthTheirHeaderGives) {
    SetDeviceName("Ann");
    Open();
    Accept();
    struct Case {
        const char* name;
        Bytes payload;
        bool taken;
        Bytes buffer;  // what the four-byte buffer holds afterwards
    };
    // The result says whether the four bytes were filled. A short payload still lands in the
    // buffer, so 11, 12 are there although the read fails, and callers must go by the result and
    // not by the contents. Of the six-byte payload, 9 and 10 are read and discarded.
    const Case cases[] = {
        {"Exact", {1, 2, 3, 4}, true, {1, 2, 3, 4}},
        {"LongerGivesItsLeadingBytes", {5, 6, 7, 8, 9, 10}, true, {5, 6, 7, 8}},
        {"ShorterIsReadAndIgnored", {11, 12}, false, {11, 12, 0, 0}},
        {"Empty", {}, false, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = MakePacketBytes('F', c.payload);
        bytes.insert(bytes.end(), {'D', 0, 0});
        ASSERT_TRUE(Peer().Send(bytes));
        DWORD length = 0;
        ASSERT_TRUE(WaitUntil([&] { return LinkReadHeader(&m_link, &length, 5) == 'F'; }));
        // New and zeroed for each case, so bytes the read did not write show as zeros.
        Bytes buffer(4, 0);
        EXPECT_EQ(LinkReadFixed(&m_link, buffer.data(), 4, length, 50), c.taken ? TRUE : FALSE);
        EXPECT_EQ(buffer, c.buffer);
        // Whatever the length, the next packet is where it should be.
        EXPECT_TRUE(WaitUntil([&] { return LinkReadHeader(&m_link, &length, 5) == 'D'; }));
    }
    EXPECT_FALSE(LinkTakePositionLost(&m_link));
}

TEST_P(LinkTransportTest, ClosingAConnectedLinkSaysGoodbyeOnceAndAnUnconnectedOneNever) {
    SetDeviceName("Ann");
    Open();
    Accept();
    LinkClose(&m_link);
    EXPECT_FALSE(m_link.connected);
    // The goodbye is a connect packet with an empty plugin name; user name and flag are as usual.
    EXPECT_EQ(Peer().Receive(), HandheldConnect("", Text("Ann"), Flag()));
    EXPECT_TRUE(NothingMore());

    // The same context is opened again after a close. This time the host does not accept, so
    // closing has nobody to say goodbye to.
    Open();
    LinkClose(&m_link);
    EXPECT_TRUE(NothingMore());
    EXPECT_TRUE(m_shell.Boxes().empty());
}

// The name is stored by a function because it has to happen just before the link is opened, not
// when the table is built.
struct NameCase {
    const char* name;
    std::function<void()> store;
    Bytes user;  // the user-name bytes of the connect packet
};

TEST_P(LinkTransportTest, TheConnectPacketCarriesTheDeviceNameAsStored) {
    // Text counts with its terminator: 34 characters make 35 bytes and fit, 35 make 36 and do not.
    // A name that does not fit is left out altogether, not cut. Stored units lose their high byte,
    // so 0x0141 arrives as 0x41, and no terminator is added.
    const std::vector<NameCase> cases = {
        {"TerminatedTextKeepsItsTerminator", [] { SetDeviceName("Ann"); }, Text("Ann")},
        {"UnterminatedUnitsGiveTheirLowBytes", [] { SetDeviceNameUnits({'A', 'n', 0x0141}); }, {'A', 'n', 0x41}},
        {"MissingValueGivesNoName", [] { ClearDeviceName(); }, {}},
        {"TextTooLongForTheBufferGivesNoName", [] { SetDeviceName(std::string(35, 'x')); }, {}},
        {"LongestTextThatFits", [] { SetDeviceName(std::string(34, 'x')); }, Text(std::string(34, 'x'))},
        {"UnitsTooManyForTheBufferGiveNoName", [] { SetDeviceNameUnits(std::vector<uint16_t>(36, 'y')); }, {}},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.store();
        // The host does not accept, so the close sends no goodbye that the next round could
        // mistake for its connect.
        Open("DeckServe", c.user);
        LinkClose(&m_link);
    }
    EXPECT_TRUE(m_shell.Boxes().empty());
}

TEST_P(LinkTransportTest, AFirstRunNamesTheDeviceAfterTheMachine) {
    char host[256] = {};
    // The array starts zeroed and its last byte is not offered, so the name is terminated even if
    // gethostname cuts it short.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    // No name is stored in this test, so the machine's is expected, cut to the 34 characters that
    // fit with a terminator.
    Open("Echo", Text(std::string(host).substr(0, 34)));
    EXPECT_TRUE(m_shell.Boxes().empty());
}

TEST_P(LinkTransportTest, AnUnansweredConnectIsRepeatedEveryTwoSeconds) {
    SetDeviceName("Ann");
    Open();
    const Bytes connect = HandheldConnect("Echo", Text("Ann"), Flag());
    // The second round shows that the two seconds count afresh from each repeat.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // One millisecond short of the interval nothing may happen; the single millisecond added
        // below makes it 2000 and sets off the repeat.
        m_clock.Advance(1999);
        EXPECT_TRUE(PollReconnect(m_link));
        EXPECT_FALSE(m_host->ConnectionWaiting());
        EXPECT_TRUE(Peer().Silent(100ms));
        m_clock.Advance(1);
        // On the network the repeat is a new connection that may take several reads to complete,
        // so this polls until none is pending.
        EXPECT_TRUE(PollReconnect(m_link));
        if (GetParam() == CONN_NETWORK) {
            // Torn down and built again.
            EXPECT_TRUE(Peer().WaitForClose());
            // Takes the new connection, since the old peer has been closed and would receive
            // nothing.
            ASSERT_TRUE(m_host->NextPeer());
        }
        EXPECT_EQ(Peer().Receive(), connect);
    }
    // Accepted at last: no more repeats.
    Accept();
    // Five intervals at once, so a repeat still scheduled after acceptance would show.
    m_clock.Advance(10000);
    EXPECT_TRUE(PollReconnect(m_link));
    EXPECT_TRUE(Peer().Silent(100ms));
    EXPECT_FALSE(m_host->ConnectionWaiting());
}

// Runs the suite for the three types and ends each test's name with the transport, as in /Serial,
// so a failure shows where it happened.
INSTANTIATE_TEST_SUITE_P(Transports, LinkTransportTest, ::testing::Values(CONN_SERIAL, CONN_INFRARED, CONN_NETWORK),
                         [](const auto& info) { return std::string(ConnTypeName(info.param)); });

}  // namespace
