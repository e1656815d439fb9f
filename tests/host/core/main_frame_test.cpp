// The main frame over links in memory: what connect packets do to a user, its row and its
// plugin, and how ports come and go.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "connect_request.h"
#include "handheld_client.h"
#include "host_fakes.h"
#include "host_directory.h"
#include "host_messages.h"
#include "main_frame.h"
#include "recording_shell.h"
#include "test_link.h"
#include "wait.h"

namespace {

// A flag of nullopt means the payload ended before a flag byte, which is different from a flag
// that is present and zero.
struct ParseCase {
    const char* name;
    std::string payload;
    std::string plugin, user;
    std::optional<BYTE> flag;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ConnectParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ConnectParseTest, FieldsInTheShortAndTheExtendedForm) {
    const ParseCase& c = GetParam();
    const Bytes shortForm = MakePacketBytes(LINK_CONNECT, c.payload);
    const uint32_t n = uint32_t(c.payload.size());
    // Built by hand because MakePacketBytes picks the extended form only for long payloads. After
    // the command come the 0xFFFF escape and the length in four bytes, low byte first: 70007
    // becomes 77 11 01 00.
    const Bytes extendedForm = [&] {
        Bytes packet{LINK_CONNECT, 0xFF, 0xFF, BYTE(n), BYTE(n >> 8), BYTE(n >> 16), BYTE(n >> 24)};
        packet.insert(packet.end(), c.payload.begin(), c.payload.end());
        return packet;
    }();
    // Both forms must parse alike, which fails if the parser assumes a three-byte header. For the
    // 70007-byte payload the first form is extended as well.
    for (const Bytes* packet : {&shortForm, &extendedForm}) {
        ConnectRequest request = ConnectRequest::Parse(packet->data());
        EXPECT_EQ(request.plugin, c.plugin) << "header of " << PacketHeaderSize(packet->data());
        EXPECT_EQ(request.userName, c.user) << "header of " << PacketHeaderSize(packet->data());
        EXPECT_EQ(request.flag, c.flag) << "header of " << PacketHeaderSize(packet->data());
    }
}

using std::string_literals::operator""s;
// The s suffix keeps the embedded NULs that a plain literal would lose. A NUL ends the plugin, the
// next one ends the name, and the byte after that is the flag. In "Echo\0\0\0" the second NUL
// therefore closes an empty name and the third is flag 0, while in "Ann\0\0\1" the flag is the 0
// and the trailing 1 is ignored.
INSTANTIATE_TEST_SUITE_P(
    Payloads, ConnectParseTest,
    ::testing::Values(ParseCase{"Full", "DeckServe\0Ann\0\1"s, "DeckServe", "Ann", 1},
                      ParseCase{"FlagZero", "DeckServe\0Ann\0\0"s, "DeckServe", "Ann", 0},
                      ParseCase{"DoubleNulReadsAsFlagZero", "DeckServe\0Ann\0\0\1"s, "DeckServe", "Ann", 0},
                      ParseCase{"NoFlag", "DeckServe\0Ann\0"s, "DeckServe", "Ann", std::nullopt},
                      ParseCase{"NameToTheEnd", "DeckServe\0Ann"s, "DeckServe", "Ann", std::nullopt},
                      ParseCase{"PluginOnly", "DeckServe"s, "DeckServe", "", std::nullopt},
                      ParseCase{"Empty", ""s, "", "", std::nullopt},
                      ParseCase{"EmptyNameKeepsFlag", "Echo\0\0\0"s, "Echo", "", 0},
                      ParseCase{"LongerThanTheShortForm", "Echo\0"s + std::string(70000, 'n') + "\0\0"s, "Echo",
                                std::string(70000, 'n'), 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs a real CMainFrame on fake links, shell, HotSync manager and presentation windows. The tests
// change the fakes' public fields to steer the frame and read them back to see what it did. The
// frame is the last member, so it is destroyed before the fakes it works with.
class MainFrameTest : public ::testing::Test {
protected:
    // The directories have to be in the environment before CreateFrame opens the settings key, so
    // that the test's settings stay in its temporary directory.
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", m_config.Path().c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", m_runtime.Path().c_str(), 1);
        m_dir.AddPlugin("Echo");
        CreateFrame();
    }
    // Can be called again by a test that has to set up a fake before the frame is constructed. The
    // old frame is destroyed first, so two frames don't share the links and settings at once.
    void CreateFrame() {
        m_frame.reset();
        auto settings = std::make_unique<RegistryKey>();
        settings->Open(HKEY_CURRENT_USER, HOST_SETTINGS_KEY);
        m_frame = std::make_unique<CMainFrame>(m_dir.Path(), m_links, m_shell, m_hotSync, m_presentation,
                                               std::move(settings));
        ASSERT_TRUE(m_frame->Create());
    }

    void TearDown() override { m_frame.reset(); }

    // What the handheld on `port` sends, handled as its link's thread would hand it on.
    void Send(DWORD port, const Bytes& packet) {
        m_links.links.at(port)->Feed(packet);
        m_links.links.at(port)->ProcessIncoming();
    }
    // Looks in the fake's map and not in the frame, so a link can still be inspected after the
    // frame has dropped its port.
    TestLink& Port(DWORD port) { return *m_links.links.at(port); }
    // Serves the frame's timers and posted messages until `done`.
    template <class Done>
    bool PumpUntil(Done done) {
        // The queue is emptied before each check of the condition, so the effects of messages
        // already posted are visible to it.
        return WaitUntil([&] {
            MSG msg;
            while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
                // WM_QUIT is taken off the queue and ignored, so a frame that closes during the
                // test doesn't end the pumping before the condition holds. Messages without a
                // window have no procedure to go to.
                if (msg.message != WM_QUIT && msg.hwnd) DispatchMessage(&msg);
            }
            return done();
        });
    }

    // The result of Find is dereferenced unchecked, so the port must be in the list. The row is
    // copied and stays valid when the list changes.
    PortList::Row Row(DWORD port) { return *m_frame->Ports().Find(port); }

    RecordingShell m_boxes;
    RecordingDebugSink m_debug;
    TempHostDirectory m_dir, m_config, m_runtime;
    FakeLinks m_links;
    RecordingHostShell m_shell;
    NoHotSyncManager m_hotSync;
    FakePresentationWindows m_presentation;
    std::unique_ptr<CMainFrame> m_frame;
};

TEST_F(MainFrameTest, ConnectAttachesAnswersAndNamesTheRow) {
    ASSERT_TRUE(m_frame->AddPort(3));
    EXPECT_EQ(Row(3), (PortList::Row{3, "COM3", "None", "None"}));
    // The plugin is asked for in lower case, yet the row shows "Echo": the lookup ignores case and
    // the row takes the installed spelling.
    Send(3, ConnectPacket("echo", "Ann", 1));
    EXPECT_EQ(Row(3), (PortList::Row{3, "COM3", "Echo", "Ann"}));
    ASSERT_TRUE(Port(3).WaitForPackets(2));
    auto packets = Port(3).WrittenPackets();
    // Searched for anywhere among the packets, because the order of the acceptance and the other
    // packet is not part of what is tested.
    EXPECT_NE(std::find(packets.begin(), packets.end(), Bytes{LINK_ACCEPTED, 0, 0}), packets.end());
    EXPECT_TRUE(Port(3).FlowControl());
}

TEST_F(MainFrameTest, FlagZeroTurnsFlowControlOffAndEmptyNameKeepsTheOldOne) {
    ASSERT_TRUE(m_frame->AddPort(3));
    // A new user is called "None", and an empty name leaves that as it is. Further down the same
    // empty name leaves "Ann" in place.
    Send(3, ConnectPacket("Echo", "", 1));
    EXPECT_EQ(Row(3).user, "None");
    Send(3, ConnectPacket("Echo", "Ann", 1));
    Send(3, ConnectPacket("Echo", "", 0));
    EXPECT_EQ(Row(3).user, "Ann");
    EXPECT_FALSE(Port(3).FlowControl());
}

TEST_F(MainFrameTest, EmptyPluginDetachesSilentlyAndUnknownPluginIsRefused) {
    ASSERT_TRUE(m_frame->AddPort(3));
    Send(3, ConnectPacket("Echo", "Ann"));
    // Waits for the packets of the first connect before clearing, since one arriving later would
    // be taken for an answer to the detach.
    ASSERT_TRUE(Port(3).WaitForPackets(2));
    Port(3).ClearWritten();
    // An empty plugin name resets the user name as well, unlike an empty user name sent with a
    // plugin, which keeps the old one.
    Send(3, ConnectPacket("", ""));
    EXPECT_EQ(Row(3), (PortList::Row{3, "COM3", "None", "None"}));
    // The plugin's own debug line is the proof that it was told of the user leaving. It is waited
    // for because it need not be there when Send returns.
    EXPECT_TRUE(WaitUntil([&] { return m_debug.Text().find("Echo: left 3\n") != std::string::npos; }));
    EXPECT_TRUE(Port(3).Written().empty());
    Send(3, ConnectPacket("Nothing", "Ann"));
    // The refusal is a packet with no payload, and no message box appears on the host for it.
    EXPECT_EQ(Port(3).Written(), (Bytes{LINK_NO_PLUGIN, 0, 0}));
    EXPECT_EQ(Row(3).plugin, "None");
    EXPECT_TRUE(m_boxes.Boxes().empty());
}

TEST_F(MainFrameTest, PortsOpenOnceAndAreStoredAndForgotten) {
    // The fake refuses to open the ports listed here. Port 3 fails the second time for another
    // reason: it is already open.
    m_links.failing = {9};
    EXPECT_TRUE(m_frame->AddPort(3));
    EXPECT_FALSE(m_frame->AddPort(3));
    EXPECT_FALSE(m_frame->AddPort(9));
    ASSERT_EQ(m_boxes.Boxes().size(), 2u);
    EXPECT_EQ(m_boxes.Boxes()[0].text, "Couldn't open COM3");
    EXPECT_EQ(m_boxes.Boxes()[1].text, "Couldn't open COM9");
    RegistryKey settings;
    settings.Open(HKEY_CURRENT_USER, HOST_SETTINGS_KEY);
    EXPECT_EQ(settings.GetDWORD("PortUser3"), 3u);
    // Called for its effect on Status: the return value alone can't tell a missing entry from a
    // stored number.
    settings.GetDWORD("PortUser9");
    EXPECT_EQ(settings.Status(), RegistryKey::OP_FAILED);
    m_frame->RemovePort(3);
    settings.GetDWORD("PortUser3");
    EXPECT_EQ(settings.Status(), RegistryKey::OP_FAILED);
    EXPECT_EQ(m_frame->Ports().Rows().size(), 0u);
    // The fake still holds the link after the frame has let go of it, which is why its state can
    // be checked here.
    EXPECT_TRUE(Port(3).IsDestroyed());
}

TEST_F(MainFrameTest, HotSyncHandOverDetachesAndReclaimingGreetsAgain) {
    ASSERT_TRUE(m_frame->AddPort(3));
    Send(3, ConnectPacket("Echo", "Ann"));
    // Keeps the first link alive, because ReclaimPort puts a new one in its place in the map and
    // the two are compared below.
    std::shared_ptr<TestLink> before = m_links.links.at(3);
    m_frame->ReleasePort(3, "HotSync");
    EXPECT_TRUE(before->IsDestroyed());
    EXPECT_TRUE(WaitUntil([&] { return m_debug.Text().find("Echo: left 3\n") != std::string::npos; }));
    m_frame->ReclaimPort(3, false);
    EXPECT_NE(m_links.links.at(3), before);
    EXPECT_EQ(Row(3).plugin, "Echo");  // the plugin it had, until it connects again
    m_links.failing = {3};
    m_frame->ReclaimPort(3, false);
    // When the port can't be opened again, the user goes too and is not left behind without a
    // link.
    EXPECT_EQ(m_frame->FindUser(3), nullptr);
}

// No port was added and no option is given, so the start falls back on port 1 and shows the main
// dialog.
TEST_F(MainFrameTest, StartUpTakesTheHotSyncPortWhenNothingElseOpens) {
    m_frame->StartUp({});
    ASSERT_NE(m_frame->FindUser(1), nullptr);
    EXPECT_EQ(m_shell.shown, std::vector<HostDialog>{HostDialog::Main});
}

TEST_F(MainFrameTest, StartUpEndsInAddPortWhenTheHotSyncPortFails) {
    // With that port failing as well, the user is asked for a port instead of being shown an empty
    // list.
    m_links.failing = {1};
    m_frame->StartUp({"-p"});
    EXPECT_EQ(m_shell.shown, std::vector<HostDialog>{HostDialog::AddPort});
}

// Adding the manager's port again must not close a sync that runs on it, nor the manager that
// the host started for it.
struct AddedAgain {
    const char* name;
    bool lent;
};
void PrintTo(const AddedAgain& c, std::ostream* os) { *os << c.name; }

// MainFrameTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would add a second Test base.
class MainFrameAddPortAgainTest : public MainFrameTest, public ::testing::WithParamInterface<AddedAgain> {};

TEST_P(MainFrameAddPortAgainTest, IsRefusedBeforeTheManagerIsAskedToClose) {
    // The manager's port is set before the frame is built anew, as SetUp has already made one with
    // the fake's initial port.
    m_hotSync.port = 3;
    CreateFrame();
    ASSERT_TRUE(m_frame->AddPort(3));
    // The message names the link on which a HotSync was seen. Sending it makes the frame lend the
    // port and start the manager, which the two assertions confirm before the real check.
    if (GetParam().lent) {
        ::SendMessage(m_frame->GetSafeHwnd(), WM_HOST_HOTSYNC_SEEN, reinterpret_cast<WPARAM>(&Port(3)), 0);
        ASSERT_TRUE(m_frame->HotSyncLent());
        ASSERT_TRUE(m_hotSync.running);
    }
    // Compared as a difference, so requests made during the setup don't count against the second
    // AddPort.
    const int closesBefore = m_hotSync.closeRequests;
    std::shared_ptr<TestLink> held = m_links.links.at(3);
    EXPECT_FALSE(m_frame->AddPort(3));
    EXPECT_EQ(m_hotSync.closeRequests, closesBefore);
    // One comparison serves both cases: a manager running for a sync keeps running, and one that
    // wasn't started stays that way.
    EXPECT_EQ(m_hotSync.running, GetParam().lent);
    EXPECT_EQ(m_frame->HotSyncLent(), GetParam().lent);
    EXPECT_EQ(m_links.links.at(3), held) << "no second link on the port";
    ASSERT_FALSE(m_boxes.Boxes().empty());
    EXPECT_EQ(m_boxes.Boxes().back().text, "Couldn't open COM3");
}

INSTANTIATE_TEST_SUITE_P(Ports, MainFrameAddPortAgainTest,
                         ::testing::Values(AddedAgain{"Open", false}, AddedAgain{"LentToASync", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// Whether the window went away because it was hidden or closed is the desktop side's to tell.
TEST_F(MainFrameTest, TheWatchClosesTheHostOnceThePresentationWindowWasShownAndIsNotAnyMore) {
    // Just a non-null handle for the fake to report; no window is created for it.
    m_presentation.window = 0x1234;
    m_presentation.shown = true;
    ASSERT_TRUE(m_frame->AddPort(3));
    m_frame->StartUp({"-p"});
    ASSERT_TRUE(m_frame->Watching());
    // With a presentation window on show no dialog opens, even though "-p" is given.
    EXPECT_TRUE(m_shell.shown.empty());
    // Taken beforehand because the frame may no longer have its window by the time IsWindow is
    // asked.
    const HWND frame = m_frame->GetSafeHwnd();
    // The watch needs both steps, shown and then not shown. The frame notices the change while its
    // messages are pumped, not at this assignment.
    m_presentation.shown = false;
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(frame); })) << "the host did not close";
    EXPECT_EQ(m_frame->FindUser(3), nullptr) << "closed as Exit does: the users are gone";
}

// Here the fake keeps its initial state without a window, so the start isn't diverted into the
// watch and "-r" opens the Ready dialog.
TEST_F(MainFrameTest, NoPresentationWindowMeansNoWatch) {
    m_frame->StartUp({"-r"});
    EXPECT_FALSE(m_frame->Watching());
    EXPECT_EQ(m_shell.shown, std::vector<HostDialog>{HostDialog::Ready});
}

TEST_F(MainFrameTest, TrayCommandsOpenTheirDialogsAndExitCloses) {
    const HWND frame = m_frame->GetSafeHwnd();
    for (WPARAM command : {ID_ADD_PORT, ID_CURRENT_PORTS, ID_INSTALLED_PLUGINS, ID_APP_ABOUT, ID_SHOW_READY})
        SendMessage(frame, WM_COMMAND, command, 0);
    // The list is compared in order, so each command must open its one dialog and no other.
    EXPECT_EQ(m_shell.shown, (std::vector<HostDialog>{HostDialog::AddPort, HostDialog::Main, HostDialog::Plugins,
                                                      HostDialog::About, HostDialog::Ready}));
    SendMessage(frame, WM_COMMAND, ID_APP_EXIT, 0);
    // The window may be destroyed by a later message and not within the SendMessage call, hence
    // the pumping.
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(frame); }));
}
