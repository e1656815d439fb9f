// DeskWand's pad, keys, menus and packet pump over a real serial link (a pseudo-terminal the
// handheld opens as COM1), against a host end the test plays, with a clock the test moves.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "desk_wand.h"
#include "deskwand_ids.h"
#include "link_test_support.h"
#include "packet.h"
#include "recording_shell.h"
#include "registry.h"
#include "wait.h"
#include "wand_commands.h"

namespace {

using namespace std::chrono_literals;
namespace Key = DeskWandKey;

// The device name as it stands in a connect packet, with its ending zero. It has to match the name
// SetUp gives the device.
const Bytes kAnn{'A', 'n', 'n', 0};

class FakeView : public DeskWandView {
public:
    void ShowAbout() override { ++abouts; }
    // An empty optionsAnswer plays a dialog that was cancelled: the settings stay untouched and
    // the result is false. Otherwise the answer replaces them as a whole.
    bool RunOptions(DeskWandSettings* settings) override {
        ++optionRuns;
        if (!optionsAnswer) return false;
        *settings = *optionsAnswer;
        return true;
    }
    void OpenHelp(const char* topic) override { helpTopics.push_back(topic); }
    void ReleaseToolButton(int id) override { released.push_back(id); }
    void StateChanged() override { ++changes; }

    int abouts = 0, optionRuns = 0, changes = 0;
    std::optional<DeskWandSettings> optionsAnswer;
    std::vector<std::string> helpTopics;
    std::vector<int> released;
};

// Takes raw bytes and not a number, so tests can store values that are too short, out of range or
// of the wrong type.
void StoreIndex(const char* name, Bytes data, DWORD type = REG_BINARY) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Tavolin\\DeskWand", &key, nullptr), ERROR_SUCCESS);
    RegSetValueExA(key, name, type, data.data(), DWORD(data.size()));
    RegCloseKey(key);
}

void StoreHostname(const std::string& text) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Tavolin\\DeskWand", &key, nullptr), ERROR_SUCCESS);
    // The terminating zero is counted in the stored size, as REG_SZ data expects.
    RegSetValueExA(key, "Hostname", REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), DWORD(text.size() + 1));
    RegCloseKey(key);
}

// A missing key or value gives an empty result, as does one longer than the 64 bytes of room. When
// the key cannot be opened, the type is left as the caller set it, so callers start it at 0.
Bytes StoredValue(const char* name, DWORD* type) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Tavolin\\DeskWand", &key) != ERROR_SUCCESS) return {};
    Bytes data(64);
    DWORD size = DWORD(data.size());
    LONG result = RegQueryValueExA(key, name, type, data.data(), &size);
    RegCloseKey(key);
    // Cuts the buffer to what was read. After a failed query the size may be anything, so it
    // counts as 0.
    data.resize(result == ERROR_SUCCESS ? size : 0);
    return data;
}

// A packet is the command, then the payload length in two bytes with the low one first, and then
// the payload.
Bytes Bare(BYTE command) { return {command, 0, 0}; }
// The high length byte is fixed at 0, so this works for payloads of up to 255 bytes.
Bytes With(BYTE command, Bytes payload) {
    Bytes packet{command, BYTE(payload.size()), 0};
    for (BYTE b : payload) packet.push_back(b);
    return packet;
}
// Distances travel as signed bytes: -1 is sent as 0xFF and -128 as 0x80.
Bytes Move(int dx, int dy) { return With(WAND_MOVE, {BYTE(dx), BYTE(dy)}); }

class DeskWandTest : public ::testing::Test {
protected:
    // Set before the pad starts, because its first packet already carries the name.
    void SetUp() override { SetDeviceName("Ann"); }
    void TearDown() override { m_wand.Close(); }

    // Looks the host up at each call, so tests that replace m_host talk to the new one from then
    // on.
    HandheldClient& Peer() { return m_host->Peer(); }

    // Starts on what is stored and lets the host accept the plugin asked for.
    void StartAccepted(const std::string& plugin = "WandServe") {
        m_wand.Start();
        // The pad speaks first. The connect has to be read before the answer is sent, or it would
        // be taken for the first packet of the test.
        ASSERT_EQ(Peer().Receive(), With(LINK_CONNECT, Connect(plugin)));
        ASSERT_TRUE(Peer().Send({LINK_ACCEPTED, 0, 0}));
        // Sending the answer is not enough: the pad sees it only when it is pumped, so the wait
        // does the pumping.
        ASSERT_TRUE(PumpUntil([&] { return m_wand.Link().connected == TRUE; }));
    }

    static Bytes Connect(const std::string& plugin) {
        Bytes connect = HandheldConnect(plugin, kAnn, 1);
        // HandheldConnect gives a whole packet. Its three header bytes are dropped because With
        // puts its own in front.
        return Bytes(connect.begin() + 3, connect.end());
    }

    bool PumpUntil(const std::function<bool()>& done) {
        // The pad is pumped before each look at the condition, since it reads its link only when
        // told to. Pad and host end share this one thread, so a plain wait would never see the pad
        // move.
        return WaitUntil([&] {
            m_wand.Pump();
            return done();
        });
    }

    // The order of these members matters: the host is made from this object's path and so must
    // come after it.
    ScopedConfigHome m_config;
    std::unique_ptr<FakeHost> m_host = MakeSerialHost(m_config.Path());
    RecordingShell m_shell;
    BeepCounter m_beeps;
    ManualClock m_clock;
    FakeView m_view;
    // Last, so that it is made after the view and clock it points to and destroyed before them.
    DeskWand m_wand{&m_view, &m_clock};
};

TEST_F(DeskWandTest, PenKeysAndMenusSendTheirPackets) {
    struct Case {
        const char* name;
        // An index into kDeskWandPlugins, stored as the Plugin setting before the pad starts.
        int plugin;
        std::function<void(DeskWand&)> act;
        std::vector<Bytes> sent;
        int beeps;
    };
    // The moves fit a mean over the latest four points, with the pen-down point filling the older
    // places. Going from 10 to 14, 18 and 22 shifts that mean by 1, 2 and 3. A jump of 1000 would
    // shift it by 250, which is held at 127, and the opposite one at -128. In the Escape case the
    // character that comes while the key is held sends nothing; the one after its release goes out
    // as a packet of its own.
    const Case cases[] = {
        {"TapWithoutMove", 0, [](DeskWand& w) { w.PenDown(50, 60); w.PenUp(); },
         {Bare(WAND_LEFT_DOWN), Bare(WAND_LEFT_UP)}, 0},
        {"DragIsDampedAndNoClick", 0,
         [](DeskWand& w) { w.PenDown(10, 10); w.PenMove(14, 10); w.PenMove(18, 10); w.PenMove(22, 10); w.PenUp(); },
         {Move(1, 0), Move(2, 0), Move(3, 0)}, 0},
        {"StrokeEndingStillIsATap", 0,
         [](DeskWand& w) {
             // The pen jumps by 4, -4 and then rests there. The mean needs four samples to catch
             // up, one step each, and the fifth gives a move of 0, 0. A stroke that ends on such a
             // still sample counts as a tap, so the click follows the moves.
             w.PenDown(0, 0);
             w.PenMove(4, -4);
             for (int i = 0; i < 4; ++i) w.PenMove(4, -4);
             w.PenUp();
         },
         {Move(1, -1), Move(1, -1), Move(1, -1), Move(1, -1), Move(0, 0), Bare(WAND_LEFT_DOWN), Bare(WAND_LEFT_UP)}, 0},
        {"FastMoveIsClampedNotWrapped", 0, [](DeskWand& w) { w.PenDown(0, 0); w.PenMove(1000, -1000); },
         {Move(127, -128)}, 0},
        {"EnterHeldDrags", 0,
         [](DeskWand& w) {
             w.KeyDown(Key::Return);
             // The key repeating while it is held must not press the button again, and the
             // character that comes with it sends nothing either.
             w.KeyDown(Key::Return);
             w.Character(U'\r');
             w.PenDown(0, 0);
             w.PenMove(8, 0);
             // The pen is never lifted here, so the button's release can only come from the key.
             // The single move of 8 is damped to 2.
             w.KeyUp(Key::Return);
         },
         {Bare(WAND_LEFT_DOWN), Move(2, 0), Bare(WAND_LEFT_UP)}, 0},
        {"ActionButtonsAreTheMouseButtons", 0,
         [](DeskWand& w) {
             // Unlike a tap, these keys send the press and the release separately, each at its own
             // event.
             w.KeyDown(Key::ActionLeft); w.KeyUp(Key::ActionLeft);
             w.KeyDown(Key::ActionRight); w.KeyUp(Key::ActionRight);
         },
         {Bare(WAND_LEFT_DOWN), Bare(WAND_LEFT_UP), Bare(WAND_RIGHT_DOWN), Bare(WAND_RIGHT_UP)}, 0},
        {"EscapeHeldIsTheRightButton", 0,
         [](DeskWand& w) { w.KeyDown(Key::Escape); w.Character(0x1B); w.KeyUp(Key::Escape); w.Character(0x1B); },
         {Bare(WAND_RIGHT_DOWN), Bare(WAND_RIGHT_UP), Bare(WAND_KEY_ESCAPE)}, 0},
        {"CharactersGoAsWindows1252", 0,
         [](DeskWand& w) {
             // The euro and trade mark signs have code points above 255, yet go out as the single
             // bytes 0x80 and 0x99 of Windows-1252.
             w.Character(U'a'); w.Character(U'\r'); w.Character(U'é'); w.Character(U'€'); w.Character(U'™');
             // Neither character has a place in the code page, so each gives a beep and no packet.
             // 0x85 is meant as a code point here, a control character, though a byte of that
             // value does exist in the page.
             w.Character(U'中'); w.Character(0x85);
         },
         {With(WAND_CHAR, {'a'}), With(WAND_CHAR, {13}), With(WAND_CHAR, {0xE9}), With(WAND_CHAR, {0x80}),
          With(WAND_CHAR, {0x99})},
         2},
        {"CtrlOnceDownAndUp", 0,
         [](DeskWand& w) { w.KeyDown(Key::Control); w.KeyDown(Key::Control); w.KeyUp(Key::Control); },
         {Bare(WAND_CTRL_DOWN), Bare(WAND_CTRL_UP)}, 0},
        {"ArrowsOnRelease", 0,
         [](DeskWand& w) {
             // Pressing an arrow sends nothing. The Right arrow gets no press at all and its
             // release still sends the packet.
             w.KeyDown(Key::Up); w.KeyUp(Key::Up); w.KeyDown(Key::Left); w.KeyUp(Key::Left); w.KeyUp(Key::Right);
             // Shift sends nothing, neither down nor up.
             w.KeyDown(Key::Shift); w.KeyUp(Key::Shift);
         },
         {Bare(WAND_KEY_UP), Bare(WAND_KEY_LEFT), Bare(WAND_KEY_RIGHT)}, 0},
        {"PenColourAndShape", 0,
         [](DeskWand& w) { w.Command(IDM_COLOUR_FIRST + 2); w.Command(IDM_SHAPE_FIRST + 7); },
         {With(SCRIBBLE_PEN_COLOUR, {2}), With(SCRIBBLE_PEN_SHAPE, {7})}, 0},
        {"RefreshOutsideScribbleOnlyBeeps", 0, [](DeskWand& w) { w.Command(IDM_REFRESH); w.Command(IDB_REFRESH); },
         {}, 2},
        {"RefreshInScribble", 1, [](DeskWand& w) { w.Command(IDM_REFRESH); w.Command(IDB_REFRESH); },
         {Bare(SCRIBBLE_REFRESH), Bare(SCRIBBLE_REFRESH)}, 0},
        {"CurrentPluginAgainAndUnknownIdsSendNothing", 2,
         [](DeskWand& w) { w.Command(IDM_PLUGIN_SWARMPOINT); w.Command(40099); w.Command(0); },
         {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a new host, so packets left unread by a failed row cannot reach the next.
        m_host = MakeSerialHost(m_config.Path());
        // Four bytes, low byte first, stored before the pad starts on them.
        StoreIndex("Plugin", {BYTE(c.plugin), 0, 0, 0});
        FakeView view;
        ManualClock clock;
        DeskWand wand(&view, &clock);
        wand.Start();
        ASSERT_EQ(Peer().Receive(), With(LINK_CONNECT, Connect(kDeskWandPlugins[c.plugin].name)));
        ASSERT_TRUE(Peer().Send({LINK_ACCEPTED, 0, 0}));
        ASSERT_TRUE(WaitUntil([&] {
            wand.Pump();
            return wand.Link().connected == TRUE;
        }));
        // The counter belongs to the fixture and runs on through the rows, so only the difference
        // counts.
        const int beepsBefore = m_beeps.Count();
        c.act(wand);
        // Releasing the Down arrow sends WAND_KEY_DOWN, which marks the end of the row's packets.
        // The loop can then stop at once without waiting for silence. A new row must not send that
        // packet itself, or what follows it would be missed.
        wand.KeyUp(Key::Down);
        std::vector<Bytes> sent;
        for (;;) {
            std::optional<Bytes> packet = Peer().Receive();
            // Also stops when nothing arrives, so a lost end mark makes the comparison fail and
            // does not hang the test.
            if (!packet || *packet == Bare(WAND_KEY_DOWN)) break;
            sent.push_back(*packet);
        }
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(m_beeps.Count() - beepsBefore, c.beeps);
        wand.Close();
        // Closing a connected pad says goodbye.
        EXPECT_EQ(Peer().Receive(), With(LINK_CONNECT, {0, 'A', 'n', 'n', 0, 0, 1}));
    }
    EXPECT_TRUE(m_shell.Boxes().empty());
}

TEST_F(DeskWandTest, ScribbleReportsMoveTheChecksAndEverythingElseIsSkipped) {
    struct Case {
        const char* name;
        int plugin;
        std::vector<Bytes> fromHost;
        // The expected menu positions, with -1 while no report has been taken.
        int colour, shape;
    };
    // Only the first payload byte of a report counts, and the rest is skipped by its length: 4, 9,
    // 9 sets colour 4 and the shape report after it is still found. Positions 8 and 200 are
    // ignored, so colour 1 stays. The payload of the 'p' packet looks like a colour report itself;
    // a reader that lost the packet borders would take it for one.
    const Case cases[] = {
        {"ScribbleReports", 1, {With('b', {5}), With('c', {3})}, 5, 3},
        {"SameInWandServeMode", 0, {With('b', {5}), With('c', {3})}, -1, -1},
        {"SameInSwarmpointMode", 2, {With('b', {5})}, -1, -1},
        {"LongerReportKeepsTheStreamAligned", 1, {With('b', {4, 9, 9}), With('c', {2})}, 4, 2},
        {"EmptyReportTakesNoByteOfTheNext", 1, {Bare('b'), With('c', {6})}, -1, 6},
        {"PositionPastThePopUpIgnored", 1, {With('b', {1}), With('b', {8}), With('c', {200})}, 1, -1},
        {"OtherPacketsSkipped", 1, {With('p', {'b', 1, 0, 7}), Bare(LINK_PING), With('c', {0})}, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_host = MakeSerialHost(m_config.Path());
        StoreIndex("Plugin", {BYTE(c.plugin), 0, 0, 0});
        FakeView view;
        DeskWand wand(&view, &m_clock);
        wand.Start();
        ASSERT_EQ(Peer().Receive(), With(LINK_CONNECT, Connect(kDeskWandPlugins[c.plugin].name)));
        ASSERT_TRUE(Peer().Send({LINK_ACCEPTED, 0, 0}));
        // The reports are sent before the pad is pumped again, so it may find several packets in
        // one read.
        for (const Bytes& packet : c.fromHost) ASSERT_TRUE(Peer().Send(packet));
        // The pad answers LINK_READY only once it has read everything before it.
        ASSERT_TRUE(Peer().Send({LINK_READY, 0, 0}));
        std::optional<Bytes> answer;
        ASSERT_TRUE(WaitUntil([&] {
            wand.Pump();
            // A short wait, because the pad cannot answer until the next round pumps it.
            answer = Peer().Receive(5ms);
            return answer.has_value();
        }));
        // The answer to LINK_READY is the connect packet once more, so the checks below come after
        // the reports have been handled and need no delay.
        EXPECT_EQ(*answer, With(LINK_CONNECT, Connect(kDeskWandPlugins[c.plugin].name)));
        EXPECT_EQ(wand.ColourCheck(), c.colour);
        EXPECT_EQ(wand.ShapeCheck(), c.shape);
        wand.Close();
    }
}

TEST_F(DeskWandTest, PluginSwitchReconnectsAndAMissingPluginIsToldOnceWhileRetrying) {
    StartAccepted();
    // Leaves the left button held, so that the plugin switch has something to let go.
    m_wand.KeyDown(Key::Return);
    ASSERT_EQ(Peer().Receive(), Bare(WAND_LEFT_DOWN));

    m_wand.Command(IDM_PLUGIN_DESKWAND + 1);
    EXPECT_EQ(m_wand.Settings().plugin, 1);
    // The held button is let go before the old plugin is left.
    EXPECT_EQ(Peer().Receive(), Bare(WAND_LEFT_UP));
    // Goodbye to the old plugin first and then the connect for the new one, over the same line.
    EXPECT_EQ(Peer().Receive(), With(LINK_CONNECT, {0, 'A', 'n', 'n', 0, 0, 1}));
    EXPECT_EQ(Peer().Receive(), With(LINK_CONNECT, Connect("scribble")));

    // The host refuses three times. Each refusal must lead to another attempt, but only the first
    // to a message box.
    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_TRUE(Peer().Send({LINK_NO_PLUGIN, 0, 0}));
        ASSERT_TRUE(PumpUntil([&] { return !m_shell.Boxes().empty(); }));
        // Not before its time.
        m_clock.Advance(1900);
        m_wand.Pump();
        EXPECT_TRUE(Peer().Silent(100ms));
        m_clock.Advance(100);
        m_wand.Pump();
        EXPECT_EQ(Peer().Receive(), With(LINK_CONNECT, Connect("scribble")));
    }
    // Counted after the three refusals, so the second and third added no box.
    ASSERT_EQ(m_shell.Boxes().size(), 1u);
    EXPECT_EQ(m_shell.Boxes()[0].caption, "Plugin not Found");
    EXPECT_EQ(m_shell.Boxes()[0].text,
              "scribble.so was not found on the host computer.  Please place this file in the TavolinPC directory");

    // The plugin already chosen: no reconnection.
    m_wand.Command(IDM_PLUGIN_DESKWAND + 1);
    EXPECT_TRUE(Peer().Silent(100ms));

    // Back to WandServe: not connected, so no goodbye; a new connect, and a new message if needed.
    m_wand.Command(IDM_PLUGIN_DESKWAND);
    EXPECT_EQ(Peer().Receive(), With(LINK_CONNECT, Connect("WandServe")));
    ASSERT_TRUE(Peer().Send({LINK_ACCEPTED, 0, 0}));
    ASSERT_TRUE(PumpUntil([&] { return m_wand.Link().connected == TRUE; }));
    // A lower bound only, so the pad may report its state more often than the test needs.
    EXPECT_GE(m_view.changes, 2);

    m_wand.Close();
    EXPECT_EQ(Peer().Receive(), With(LINK_CONNECT, {0, 'A', 'n', 'n', 0, 0, 1}));
    DWORD type = 0;
    // Nothing was stored before the test, so this value was written by the pad itself. It is the
    // plugin chosen last, index 0, and not the 1 chosen before it.
    EXPECT_EQ(StoredValue("Plugin", &type), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(type, REG_BINARY);
}

TEST_F(DeskWandTest, OptionsReconnectOnlyWhenTheyEndWithOk) {
    StartAccepted();
    // optionsAnswer is still empty, so this first run is a cancelled dialog: it is opened, but the
    // link is left alone.
    m_wand.Command(IDM_OPTIONS);
    EXPECT_EQ(m_view.optionRuns, 1);
    EXPECT_TRUE(Peer().Silent(100ms));

    // Starts from the settings in use, so only the connection type differs from them.
    DeskWandSettings chosen = m_wand.Settings();
    chosen.connType = CONN_INFRARED;
    m_view.optionsAnswer = chosen;
    m_wand.Command(IDM_OPTIONS);
    EXPECT_EQ(m_wand.Settings().connType, CONN_INFRARED);
    // The goodbye still ends in 1: it belongs to the serial connection being left, and goes out
    // before the new type shows in a packet.
    EXPECT_EQ(Peer().Receive(), With(LINK_CONNECT, {0, 'A', 'n', 'n', 0, 0, 1}));
    // Over infrared the connect's last byte is 0.
    Bytes infrared = Connect("WandServe");
    infrared.back() = 0;
    EXPECT_EQ(Peer().Receive(), With(LINK_CONNECT, infrared));

    m_wand.Command(IDM_HELP);
    m_wand.Command(IDM_ABOUT);
    EXPECT_EQ(m_view.helpTopics, std::vector<std::string>{"DeskWandHelp.htm#deskwand"});
    EXPECT_EQ(m_view.abouts, 1);
    // The host has not accepted the new connection, so the checks move and the tool buttons come
    // up without waiting for it.
    m_wand.Command(IDM_COLOUR_FIRST);
    m_wand.Command(IDM_SHAPE_FIRST + 1);
    EXPECT_EQ(m_view.released, (std::vector<int>{IDB_PEN_COLOUR, IDB_PEN_SHAPE}));
    EXPECT_EQ(m_wand.ColourCheck(), 0);
    EXPECT_EQ(m_wand.ShapeCheck(), 1);
}

TEST_F(DeskWandTest, APortThatWillNotOpenIsToldByItsName) {
    for (int connType : {CONN_SERIAL, CONN_INFRARED}) {
        SCOPED_TRACE(ConnTypeName(connType));
        // The old host is let go before its port is replaced by one that does not exist.
        m_host.reset();
        LinkMissingPort(m_config.Path(), 1);
        StoreIndex("ConnType", {BYTE(connType), 0, 0, 0});
        // A recorder for each row, so that the count starts from zero and the box of the serial
        // row is not counted for infrared.
        RecordingShell shell;
        FakeView view;
        DeskWand wand(&view, &m_clock);
        wand.Start();
        // Start alone is enough to get the message; the pad has not been pumped yet.
        ASSERT_EQ(shell.Boxes().size(), 1u);
        EXPECT_EQ(shell.Boxes()[0].caption, "Error");
        EXPECT_EQ(shell.Boxes()[0].text,
                  connType == CONN_SERIAL ? "Serial Port not available." : "Infrared Port not available.");
        wand.Close();
    }
}

TEST(DeskWandSettingsTest, StoredValuesOutOfRangeOrMalformedKeepTheirDefaults) {
    struct Case {
        const char* name;
        // Run inside the loop, once the row's own configuration folder is in place.
        std::function<void()> store;
        int plugin, connType;
        std::string host;
    };
    // The bytes 1, 0, 0, 1 make 0x01000001, far past the table, although a reader of the low byte
    // alone would accept plugin 1. Two bytes are too short to be an index. A hostname may have 19
    // characters; the one with 21 is dropped as a whole and not cut. In the last row the bytes
    // would be good text, but their type is REG_BINARY.
    const Case cases[] = {
        {"NothingStored", [] {}, 0, CONN_SERIAL, ""},
        {"AllValid", [] { StoreIndex("Plugin", {2, 0, 0, 0}); StoreIndex("ConnType", {2, 0, 0, 0}); StoreHostname("10.1.2.3"); },
         2, CONN_NETWORK, "10.1.2.3"},
        {"PluginPastTheTable", [] { StoreIndex("Plugin", {3, 0, 0, 0}); }, 0, CONN_SERIAL, ""},
        {"PluginNegative", [] { StoreIndex("Plugin", {0xFF, 0xFF, 0xFF, 0xFF}); }, 0, CONN_SERIAL, ""},
        {"PluginHugeLittleEndian", [] { StoreIndex("Plugin", {1, 0, 0, 1}); }, 0, CONN_SERIAL, ""},
        {"PluginShort", [] { StoreIndex("Plugin", {1, 0}); }, 0, CONN_SERIAL, ""},
        {"ConnTypeUnknown", [] { StoreIndex("ConnType", {3, 0, 0, 0}); }, 0, CONN_SERIAL, ""},
        {"HostnameTooLong", [] { StoreHostname("123.123.123.123.123.1"); }, 0, CONN_SERIAL, ""},
        {"HostnameLongest", [] { StoreHostname("1234567890123456789"); }, 0, CONN_SERIAL, "1234567890123456789"},
        {"HostnameNotText", [] { StoreIndex("Hostname", {'1', 0}); }, 0, CONN_SERIAL, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedConfigHome config;
        c.store();
        // Starts out with the defaults, so a rejected value shows as a field that loading left as
        // it was.
        DeskWandSettings settings;
        LoadDeskWandSettings(&settings);
        EXPECT_EQ(settings.plugin, c.plugin);
        EXPECT_EQ(settings.connType, c.connType);
        EXPECT_EQ(std::string(settings.hostname), c.host);
    }
}

TEST(DeskWandSettingsTest, SavedAsLittleEndianBinariesAndSingleByteText) {
    ScopedConfigHome config;
    DeskWandSettings settings;
    settings.plugin = 2;
    settings.connType = CONN_NETWORK;
    // Twelve characters and the zero fit, since the field has to hold hostnames of 19 characters.
    std::strcpy(settings.hostname, "192.168.0.20");
    SaveDeskWandSettings(settings);
    DWORD type = 0;
    EXPECT_EQ(StoredValue("Plugin", &type), (Bytes{2, 0, 0, 0}));
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(StoredValue("ConnType", &type), (Bytes{2, 0, 0, 0}));
    EXPECT_EQ(type, REG_BINARY);
    const std::string host = "192.168.0.20";
    Bytes text(host.begin(), host.end());
    // The stored text includes its terminating zero, so the expected bytes need one too.
    text.push_back(0);
    EXPECT_EQ(StoredValue("Hostname", &type), text);
    EXPECT_EQ(type, REG_SZ);
    // A second object, so that the values compared can only have come from the store.
    DeskWandSettings read;
    LoadDeskWandSettings(&read);
    EXPECT_EQ(read.plugin, 2);
    EXPECT_EQ(std::string(read.hostname), host);
}

TEST(DeskWandSettingsTest, OptionsAreCheckedBeforeTheyAreTaken) {
    struct Case {
        const char* name;
        int connType;
        std::u16string host;
        std::optional<std::string> message;
        // What must stand after the call. When a message is returned these are the old values, as
        // nothing is taken over from a refused choice.
        int connTypeAfter;
        std::string hostAfter;
    };
    const std::string kNotAnAddress = "The Hostname must be an IPv4 address such as 192.168.0.2.";
    // In the cut case the address takes 8 characters and the spaces 11, which makes 19, so the x
    // is dropped before the spaces are trimmed. The other order would leave the x in and fail. The
    // full-width digits are numerals but not ASCII, and are refused. Serial and infrared do not
    // look at the host, so an empty or senseless one is no error there and the old address stays.
    const Case cases[] = {
        {"NetworkWithAddress", 2, u"10.0.0.7", std::nullopt, 2, "10.0.0.7"},
        {"SpacesAroundTrimmed", 2, u" 10.0.0.7 ", std::nullopt, 2, "10.0.0.7"},
        {"NetworkEmpty", 2, u"", "A Hostname must be entered.", 0, "1.2.3.4"},
        {"NetworkOnlySpaces", 2, u"   ", "A Hostname must be entered.", 0, "1.2.3.4"},
        {"NetworkName", 2, u"desk.local", kNotAnAddress, 0, "1.2.3.4"},
        {"NetworkNotAscii", 2, u"１０.0.0.7", kNotAnAddress, 0, "1.2.3.4"},
        {"CutAtNineteenCharacters", 2, u"10.0.0.7           x", std::nullopt, 2, "10.0.0.7"},
        {"SerialKeepsTheHost", 0, u"", std::nullopt, 0, "1.2.3.4"},
        {"InfraredKeepsTheHost", 1, u"anything", std::nullopt, 1, "1.2.3.4"},
        {"NoSuchChoice", 3, u"10.0.0.7", "Choose how to connect.", 0, "1.2.3.4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeskWandSettings settings;
        // An address that no row enters, so it is plain afterwards whether the host was replaced
        // or kept.
        std::strcpy(settings.hostname, "1.2.3.4");
        // No message means the options were taken; otherwise the text to show is returned.
        EXPECT_EQ(ApplyDeskWandOptions(c.connType, c.host, &settings), c.message);
        EXPECT_EQ(settings.connType, c.connTypeAfter);
        EXPECT_EQ(std::string(settings.hostname), c.hostAfter);
    }
}

}  // namespace
