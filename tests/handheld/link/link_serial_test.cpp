// The serial transports against a fake host on a pseudo-terminal: the port's settings, byte-wise
// reads and their progress, a header not yet complete, the host's port opening anew, the system's
// automatic connection, and the port reopened after the device wakes.
#include <gtest/gtest.h>
#include <termios.h>

#include <filesystem>
#include <thread>

#include "link_test_support.h"
#include "packet.h"
#include "recording_shell.h"
#include "registry.h"
#include "serial_port.h"
#include "wait.h"

namespace {

using namespace std::chrono_literals;

// PowerEvents is built with this constant zero, so the wake-ups the tests need come from their own
// calls to Signal.
int64_t NeverAsleep() { return 0; }


// The trailing zero belongs to the name: SetDeviceName stores the text with its terminator, and
// HandheldConnect adds a separating zero of its own. A connect packet for Ann therefore has two
// zeros between the name and the flag.
const Bytes kAnn{'A', 'n', 'n', 0};

// The tests talk to the link from both sides: m_link is the handheld, Peer() is the host on the
// pseudo-terminal's master. Time moves when a test advances m_clock, while bytes still cross the
// terminal in real time and have to be waited for.
class LinkSerialTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_link.clock = &m_clock;
        m_link.powerEvents = &m_power;
        SetDeviceName("Ann");
    }
    // Runs after tests that have closed the link themselves too, so LinkClose has to accept a link
    // that is already closed.
    void TearDown() override { LinkClose(&m_link); }

    HandheldClient& Peer() { return m_pty.Handheld(); }

    // Plays the whole handshake: the link's connect packet must be the first thing the host
    // receives, with flag 0 for infrared and 1 for a cable. A failed ASSERT leaves this helper but
    // not the calling test, which then goes on with a link that is not connected.
    void OpenAndAccept(int connType = CONN_SERIAL) {
        ASSERT_TRUE(LinkOpen(&m_link, "Echo", connType, nullptr));
        ASSERT_EQ(Peer().Receive(), HandheldConnect("Echo", kAnn, connType == CONN_INFRARED ? 0 : 1));
        ASSERT_TRUE(Peer().Send({LINK_ACCEPTED, 0, 0}));
        // The host's answer takes effect while the link reads headers, so polling is what turns
        // the flag.
        ASSERT_TRUE(PollLink(m_link, [&] { return m_link.connected == TRUE; }));
    }

    bool Queued(int count) { return WaitQueued(m_link, count); }

    // The lock is needed because the port is replaced while a test runs, after a wake-up. The
    // caller gets a shared owner, so the old port can still be examined once the link has let it
    // go.
    std::shared_ptr<SerialPort> Port() {
        std::lock_guard lock(m_link.portMutex);
        return m_link.port;
    }

    // Gives the stored byte, or nothing when the key or value is missing or is not exactly one
    // REG_BINARY byte. A four-byte DWORD would fit the buffer and still be rejected by the type
    // and size checks, so a wrongly stored value cannot pass for 0 or 1.
    std::optional<int> AutoConnect() {
        HKEY key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, "ControlPanel\\Comm", &key) != ERROR_SUCCESS) return std::nullopt;
        BYTE value[4];
        DWORD size = sizeof value, type = 0;
        LONG result = RegQueryValueExA(key, "AutoCnct", &type, value, &size);
        RegCloseKey(key);
        if (result != ERROR_SUCCESS || type != REG_BINARY || size != 1) return std::nullopt;
        return value[0];
    }

    // Declared before m_pty, which puts its port under this folder and needs the path when it is
    // constructed.
    ScopedConfigHome m_config;
    PtyPort m_pty{m_config.Path(), 1};
    RecordingShell m_shell;
    ManualClock m_clock;
    PowerEvents m_power{NeverAsleep};
    // Declared last and so destroyed first, while the clock and power events it points to still
    // exist.
    LinkContext m_link;
};

TEST_F(LinkSerialTest, ThePortRunsAt57600EightBitsWithoutClearToSendFlowControl) {
    OpenAndAccept();
    termios settings{};
    // Terminal settings belong to the device, not to a descriptor, so the slave descriptor held by
    // the test shows what the link set through its own.
    ASSERT_EQ(tcgetattr(m_pty.SlaveDescriptor(), &settings), 0);
    EXPECT_EQ(cfgetospeed(&settings), B57600);
    EXPECT_EQ(settings.c_cflag & CSIZE, tcflag_t(CS8));
    // No parity, one stop bit and no RTS/CTS handshake: all three bits must be clear.
    EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(settings.c_iflag & (IXON | IXOFF), 0u);
}

TEST_F(LinkSerialTest, ByteWiseReadsReportEveryTenthOfThePayload) {
    struct Case {
        int size;
        std::vector<int> reports;
    };
    // A tenth of 105 rounds down to 10 bytes, which leaves 5 over, and an eleventh report of 110
    // is expected; callers must cope with a value past 100. A tenth of 8 rounds down to zero, and
    // no report is expected.
    const std::vector<Case> cases = {
        {100, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
        {105, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110}},
        {8, {}},
    };
    OpenAndAccept();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Bytes payload(size_t(c.size));
        // Values count up from 1, so a lost, doubled or swapped byte shows in the comparison.
        for (int i = 0; i < c.size; ++i) payload[size_t(i)] = BYTE(i + 1);
        ASSERT_TRUE(Peer().Send(payload));
        // The read below is given no time to wait, so the whole payload has to be there first.
        ASSERT_TRUE(Queued(c.size));
        std::vector<int> reports;
        Bytes got(payload.size());
        EXPECT_TRUE(LinkReadExact(&m_link, got.data(), c.size, 0, [&](int percent) { reports.push_back(percent); }));
        EXPECT_EQ(got, payload);
        EXPECT_EQ(reports, c.reports);
    }
}

TEST_F(LinkSerialTest, AWaitForBytesNotThereYetIsOnePauseOfItsLengthOnTheLinksClock) {
    OpenAndAccept();
    ASSERT_TRUE(Peer().Send({'A', 1}));
    ASSERT_TRUE(Queued(2));
    struct Case {
        int count;
        int wait;
        BOOL there;
        DWORD paused;
    };
    // Two bytes are queued. Asking for two costs no pause; asking for three with a wait of 30
    // fails after 300 ms on the clock, so a wait counts in units of ten milliseconds.
    // LINK_WAIT_FOREVER is expected to come back at once here, without a pause.
    const Case cases[] = {{2, 30, TRUE, 0}, {3, 0, FALSE, 0}, {3, 30, FALSE, 300}, {3, LINK_WAIT_FOREVER, FALSE, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " bytes, wait " << c.wait);
        // Slept() is a running total that includes the handshake and earlier cases, so the
        // difference is what counts.
        const DWORD before = m_clock.Slept();
        EXPECT_EQ(LinkWaitData(&m_link, c.count, c.wait), c.there);
        EXPECT_EQ(m_clock.Slept() - before, c.paused);
    }
}

TEST_F(LinkSerialTest, AHeaderNotYetCompleteIsLeftForTheNextRead) {
    OpenAndAccept();
    ASSERT_TRUE(Peer().Send({'A', 1}));
    ASSERT_TRUE(Queued(2));
    DWORD length = 0;
    // Two of the three header bytes are here. They must stay queued: the next send brings the high
    // length byte, completing A, 1, 0, and then the one-byte payload.
    EXPECT_EQ(LinkReadHeader(&m_link, &length, 0), 0);
    ASSERT_TRUE(Peer().Send({0, 'z'}));
    ASSERT_TRUE(Queued(4));
    EXPECT_EQ(LinkReadHeader(&m_link, &length, 0), 'A');
    EXPECT_EQ(length, 1u);
    BYTE z = 0;
    EXPECT_TRUE(LinkReadExact(&m_link, &z, 1, 0, nullptr));
    EXPECT_EQ(z, 'z');
}

TEST_F(LinkSerialTest, ALongHeadersLengthALittleLateIsStillReadWithoutAWait) {
    OpenAndAccept();
    // Length 65535 announces the long form, with the real length in four more bytes, low byte
    // first; 2, 0, 0, 0 gives 2.
    ASSERT_TRUE(Peer().Send({'L', 0xFF, 0xFF}));
    ASSERT_TRUE(Queued(3));
    // The four length bytes are on their way as the header is read; the delay stands for a slow line.
    std::thread sender([&] {
        std::this_thread::sleep_for(100ms);
        Peer().Send({2, 0, 0, 0, 'o', 'k'});
    });
    DWORD length = 0;
    EXPECT_EQ(LinkReadHeader(&m_link, &length, 0), 'L');
    // The checks before this line are EXPECTs, which do not return; leaving the test with the
    // thread unjoined would terminate the program.
    sender.join();
    EXPECT_EQ(length, 2u);
    char ok[2];
    EXPECT_TRUE(LinkReadExact(&m_link, ok, 2, 50, nullptr));
    EXPECT_EQ(std::string(ok, 2), "ok");
    EXPECT_FALSE(LinkTakePositionLost(&m_link));
}

TEST_F(LinkSerialTest, APayloadCutShortIsReportedAndTheLineCarriesOn) {
    OpenAndAccept();
    // The header promises ten bytes and five follow.
    ASSERT_TRUE(Peer().Send({'A', 10, 0, 1, 2, 3, 4, 5}));
    DWORD length = 0;
    ASSERT_TRUE(WaitUntil([&] { return LinkReadHeader(&m_link, &length, 5) == 'A'; }));
    Bytes got(10);
    EXPECT_FALSE(LinkReadExact(&m_link, got.data(), 10, 5, nullptr));
    EXPECT_TRUE(LinkTakePositionLost(&m_link));
    // A cable's link stays up; what comes next is read from its start.
    EXPECT_TRUE(m_link.connected);
    ASSERT_TRUE(Peer().Send({'B', 1, 0, 'b'}));
    EXPECT_TRUE(WaitUntil([&] { return LinkReadHeader(&m_link, &length, 5) == 'B'; }));
    EXPECT_EQ(length, 1u);
}

TEST_F(LinkSerialTest, TheHostOpeningItsPortAgainIsAnsweredWithAConnect) {
    OpenAndAccept();
    ASSERT_TRUE(Peer().Send({LINK_READY, 0, 0}));
    // A ready packet on a connected link drops it back to the unconnected state, and the handshake
    // starts over.
    ASSERT_TRUE(PollLink(m_link, [&] { return m_link.connected == FALSE; }));
    EXPECT_EQ(Peer().Receive(), HandheldConnect("Echo", kAnn, 1));
    EXPECT_FALSE(LinkSend(&m_link, 'A', "x", 1));
    ASSERT_TRUE(Peer().Send({LINK_ACCEPTED, 0, 0}));
    ASSERT_TRUE(PollLink(m_link, [&] { return m_link.connected == TRUE; }));
    EXPECT_TRUE(LinkSend(&m_link, 'A', "x", 1));
    // The send refused before acceptance was not kept for later, or this packet would be followed
    // by a second.
    EXPECT_EQ(Peer().Receive(), (Bytes{'A', 1, 0, 'x'}));
}

TEST_F(LinkSerialTest, AutomaticConnectionIsOffWhileThePortIsOpen) {
    for (int connType : {CONN_SERIAL, CONN_INFRARED}) {
        SCOPED_TRACE(ConnTypeName(connType));
        OpenAndAccept(connType);
        EXPECT_EQ(AutoConnect(), 0);
        LinkClose(&m_link);
        EXPECT_EQ(AutoConnect(), 1);
        // Left unread, this packet would be the first one received in the next round, where a
        // connect for Echo is expected.
        ASSERT_TRUE(Peer().Receive());  // the goodbye
    }
    EXPECT_TRUE(m_shell.Boxes().empty());
}

TEST_F(LinkSerialTest, AMissingPortFailsTheOpenQuietlyAndIsNotTriedAgain) {
    LinkMissingPort(m_config.Path(), 1);
    EXPECT_FALSE(LinkOpen(&m_link, "Echo", CONN_SERIAL, nullptr));
    EXPECT_EQ(Port(), nullptr);
    EXPECT_EQ(m_link.watchThread, nullptr);
    // The repeated connect goes nowhere and the port stays closed.
    m_clock.Advance(2000);
    DWORD length;
    // The clock has just moved by the two seconds after which an unanswered connect is repeated,
    // so a retry would be due in this read.
    EXPECT_EQ(LinkReadHeader(&m_link, &length, 0), 0);
    EXPECT_EQ(Port(), nullptr);
    EXPECT_TRUE(m_shell.Boxes().empty());
}

TEST_F(LinkSerialTest, AfterTheDeviceWakesThePortIsOpenedAgainAndTheLinkCarriesOn) {
    OpenAndAccept();
    // The second round shows that the watch keeps running after it has replaced the port once.
    for (int wakeUp = 0; wakeUp < 2; ++wakeUp) {
        SCOPED_TRACE(wakeUp);
        // Holding the old port keeps its address in use, so the new one cannot be allocated there
        // and compare equal.
        std::shared_ptr<SerialPort> before = Port();
        m_power.Signal();
        ASSERT_TRUE(WaitUntil([&] { return Port() && Port() != before; }));
        EXPECT_FALSE(before->IsOpen());
        EXPECT_TRUE(m_link.connected);
        EXPECT_TRUE(LinkSend(&m_link, 'A', "w", 1));
        EXPECT_EQ(Peer().Receive(), (Bytes{'A', 1, 0, 'w'}));
        ASSERT_TRUE(Peer().Send({'B', 0, 0}));
        // Starts at 1 so that the zero checked below must have been written by the header read.
        DWORD length = 1;
        EXPECT_TRUE(WaitUntil([&] { return LinkReadHeader(&m_link, &length, 5) == 'B'; }));
        EXPECT_EQ(length, 0u);
    }
}

TEST_F(LinkSerialTest, APortGoneAfterAWakeUpLeavesTheLinkWithoutOne) {
    OpenAndAccept();
    std::filesystem::remove(m_config.Path() + "tavolin/ports/COM1");
    LinkMissingPort(m_config.Path(), 1);
    m_power.Signal();
    // The port is given up some time after the signal, not within the call, so the test waits for
    // it.
    ASSERT_TRUE(WaitUntil([&] { return Port() == nullptr; }));
    EXPECT_FALSE(LinkSend(&m_link, 'A', "x", 1));
    // The watch has ended; closing does not wait for another wake-up.
    LinkClose(&m_link);
    EXPECT_EQ(m_link.watchThread, nullptr);
    EXPECT_EQ(AutoConnect(), 1);
}

TEST_F(LinkSerialTest, ALinkThatGoesWhileOpenTakesItsWatchWithIt) {
    {
        // No LinkClose is called for this link: leaving the block must end its watch and free its
        // port through the destructor alone.
        LinkContext forgotten;
        forgotten.powerEvents = &m_power;
        // With no plugin name, the open is expected to put no packet on the line, since
        // OpenAndAccept below needs Echo's connect to be the first one received.
        ASSERT_TRUE(LinkOpen(&forgotten, nullptr, CONN_SERIAL, nullptr));
    }
    // A watch that outlived its link would wake on freed memory here.
    m_power.Signal();
    // The port went with the link, so it can be opened again.
    OpenAndAccept();
    EXPECT_TRUE(LinkSend(&m_link, 'A', "x", 1));
    EXPECT_EQ(Peer().Receive(), (Bytes{'A', 1, 0, 'x'}));
}

}  // namespace
