// The XTest backend against a real X server: where the pointer goes, which buttons are down, and
// which keysym the focused window reads for each key and character.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

// After gtest: Xlib's macros (None, Bool) would break its headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#define XK_CYRILLIC
#include <X11/keysym.h>

#include "ansi_keysyms.h"
#include "key_strokes.h"
#include "recording_shell.h"
#include "wait.h"
#include "x_key_window.h"
#include "xtest_input.h"
#include "xvfb_server.h"

namespace {

using namespace std::chrono_literals;
using Point = std::pair<int, int>;

// A key without symbols still has entries, each NoSymbol, so the size of the list says nothing. A
// list with no entries counts as empty too.
bool AllEmpty(const std::vector<unsigned long>& syms) {
    for (unsigned long sym : syms) {
        if (sym != NoSymbol) return false;
    }
    return true;
}

// One server serves the whole suite, while each test gets its own input and window. Whatever a
// test leaves on the server, such as a held key, a lock, a layout or the pointer's place, is there
// for the next one, so tests must put back what they change.
class XTestInputTest : public ::testing::Test {
protected:
    // The pixel values expected in the pointer test follow from this screen size.
    static void SetUpTestSuite() { s_server = new XvfbServer(1024, 768); }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so tests may use both members
        // unchecked.
        ASSERT_TRUE(s_server->Running()) << s_server->Error();
        std::string why;
        m_input = XTestInput::Open(s_server->Name().c_str(), &why);
        ASSERT_TRUE(m_input) << why;
        m_window = std::make_unique<XKeyWindow>(s_server->Name());
        ASSERT_TRUE(m_window->Ready());
    }

    // The next key press, or a KeySym of -1 when none comes.
    XKeyWindow::Key NextKey() { return m_window->NextKeyPress().value_or(XKeyWindow::Key{0, ~0ul, 0}); }

    // Presses `keysym` through a character off the keymap: it must arrive as that keysym, on a
    // key that had no symbols, and the key must have none again afterwards.
    void ExpectTypedOnSpareKey(char ch, unsigned long keysym) {
        SCOPED_TRACE(::testing::Message() << "keysym 0x" << std::hex << keysym);
        // A character already on the keymap would go out on its ordinary key, and the check for an
        // emptied key below would then fail.
        ASSERT_FALSE(m_window->OnKeymap(keysym)) << "pick a character the test keymap lacks";
        Type(*m_input, ch);
        XKeyWindow::Key key = NextKey();
        EXPECT_EQ(key.keysym, keysym);
        // The press event tells which key was borrowed. It is emptied some time after the press,
        // so the check waits instead of looking once.
        EXPECT_TRUE(WaitUntil([&] { return AllEmpty(m_window->KeysymsOf(key.keycode)); }, 10s))
            << "key " << key.keycode << " keeps its symbol";
    }

    static XvfbServer* s_server;
    std::unique_ptr<XTestInput> m_input;
    std::unique_ptr<XKeyWindow> m_window;
};

XvfbServer* XTestInputTest::s_server = nullptr;

TEST_F(XTestInputTest, AbsoluteMovesSpanTheScreenCornerToCornerAndRelativeMovesAddUp) {
    // Each target differs from the one before, so an ignored move cannot pass.
    const struct {
        int32_t x, y;
        Point pixel;
    } absolute[] = {
        {65535, 0, {1023, 0}}, {0, 65535, {0, 767}}, {65535, 65535, {1023, 767}}, {0, 0, {0, 0}}, {32768, 32768, {512, 384}},
    };
    // 0 and 65535 are the first and last pixel of an axis. The middle shows the rounding: 32768 *
    // 1023 / 65535 is just over 511.5 and must land on 512, and 32768 * 767 / 65535 is just over
    // 383.5 and must land on 384.
    for (const auto& c : absolute) {
        m_input->mouse_event(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE, c.x, c.y, 0, 0);
        EXPECT_EQ(m_window->WaitForPointer(c.pixel), c.pixel) << c.x << "," << c.y;
    }
    const struct {
        int32_t dx, dy;
        Point pixel;
    } relative[] = {{10, -6, {522, 378}}, {-2, 4, {520, 382}}, {-5000, 5000, {0, 767}}};
    // Starts where the last absolute move ended, (512, 384): adding (10, -6) gives (522, 378),
    // then (-2, 4) gives (520, 382). The last move overshoots both ways and must stop at the
    // screen's edge, (0, 767).
    for (const auto& c : relative) {
        m_input->mouse_event(MOUSEEVENTF_MOVE, c.dx, c.dy, 0, 0);
        EXPECT_EQ(m_window->WaitForPointer(c.pixel), c.pixel) << c.dx << "," << c.dy;
    }
    // Without MOVE the coordinates are no move at all; the button still goes.
    m_input->mouse_event(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_RIGHTDOWN, 65535, 0, 0, 0);
    // Lets the button go again, so the shared server does not carry it into the next test.
    m_input->mouse_event(MOUSEEVENTF_RIGHTUP, 0, 0, 0, 0);
    m_input->mouse_event(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE, 65535, 65535, 0, 0);
    EXPECT_EQ(m_window->WaitForPointer({1023, 767}), Point(1023, 767));
}

TEST_F(XTestInputTest, ButtonsGoDownAndUp) {
    const struct {
        DWORD down, up;
        unsigned mask;
    } buttons[] = {
        {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, Button1Mask},
        {MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP, Button2Mask},
        {MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, Button3Mask},
    };
    // Limits the comparison to the three buttons, so a modifier or lock bit cannot upset it.
    // Comparing for equality also shows that no other of the three is down.
    const unsigned all = Button1Mask | Button2Mask | Button3Mask;
    for (const auto& b : buttons) {
        m_input->mouse_event(b.down, 0, 0, 0, 0);
        // Input and window are separate connections, so the state is polled until the server has
        // carried out the event.
        EXPECT_TRUE(WaitUntil([&] { return (m_window->PointerMask() & all) == b.mask; })) << b.down;
        m_input->mouse_event(b.up, 0, 0, 0, 0);
        EXPECT_TRUE(WaitUntil([&] { return (m_window->PointerMask() & all) == 0; })) << b.up;
    }
}

TEST_F(XTestInputTest, VirtualKeysArriveAsTheirKeysyms) {
    const struct {
        BYTE vk;
        KeySym keysym;
    } keys[] = {
        {VK_ESCAPE, XK_Escape}, {VK_INSERT, XK_Insert}, {VK_DELETE, XK_Delete}, {VK_F1, XK_F1},
        {VK_F1 + 4, XK_F5},     {VK_F12, XK_F12},       {VK_HOME, XK_Home},     {VK_END, XK_End},
        {VK_PRIOR, XK_Prior},   {VK_NEXT, XK_Next},     {VK_UP, XK_Up},         {VK_DOWN, XK_Down},
        {VK_LEFT, XK_Left},     {VK_RIGHT, XK_Right},   {VK_SNAPSHOT, XK_Print}, {VK_PAUSE, XK_Pause},
        // Break is Pause with Control on PC keymaps; it goes out on a spare key of its own.
        {VK_CANCEL, XK_Break},  {VK_RETURN, XK_Return}, {VK_TAB, XK_Tab},       {VK_BACK, XK_BackSpace},
        {VK_SPACE, XK_space},   {'Q', XK_q},            {'7', XK_7},            {VK_SHIFT, XK_Shift_L},
        {VK_CONTROL, XK_Control_L}, {VK_MENU, XK_Alt_L},
    };
    // The window logs presses and not releases, so each Press must give exactly one key; a stray
    // extra one would shift all later comparisons. Letter keys are named by their capital, yet 'Q'
    // arrives as XK_q because no Shift is held.
    for (const auto& k : keys) {
        Press(*m_input, k.vk);
        EXPECT_EQ(NextKey().keysym, k.keysym) << "vk 0x" << std::hex << unsigned(k.vk);
    }
}

TEST_F(XTestInputTest, CharactersOnTheKeymapUseTheirKeysWithShiftWhereTheyNeedIt) {
    // The result is a virtual key with VKSCAN_SHIFT added where needed, so 'a' and 'A' share the
    // key 'A' and differ in the flag. For '!' and ';' just the flag is checked, not the key.
    EXPECT_EQ(m_input->VkKeyScanA('a'), 'A');
    EXPECT_EQ(m_input->VkKeyScanA('A'), VKSCAN_SHIFT | 'A');
    EXPECT_EQ(m_input->VkKeyScanA('7'), '7');
    EXPECT_EQ(m_input->VkKeyScanA(' '), VK_SPACE);
    EXPECT_EQ(m_input->VkKeyScanA('\r'), VK_RETURN);
    EXPECT_TRUE(m_input->VkKeyScanA('!') & VKSCAN_SHIFT);
    EXPECT_FALSE(m_input->VkKeyScanA(';') & VKSCAN_SHIFT);
    const struct {
        char ch;
        KeySym keysym;
        bool shift;
    } chars[] = {
        {'a', XK_a, false}, {'A', XK_A, true},  {'!', XK_exclam, true}, {'~', XK_asciitilde, true},
        {';', XK_semicolon, false}, {'"', XK_quotedbl, true}, {'<', XK_less, false}, {'\r', XK_Return, false},
        {'\t', XK_Tab, false},
    };
    for (const auto& c : chars) {
        Type(*m_input, c.ch);
        XKeyWindow::Key key = NextKey();
        // Shift is a key press of its own and comes before the character's, so it is read off
        // first. When none is expected, a stray Shift fails the keysym check below.
        if (c.shift) {
            EXPECT_EQ(key.keysym, XK_Shift_L) << int(c.ch);
            key = NextKey();
        }
        EXPECT_EQ(key.keysym, c.keysym) << int(c.ch);
        // X reports the modifiers as they were just before the event, so ShiftMask here shows that
        // Shift was already down when the character's key went down.
        EXPECT_EQ(bool(key.state & ShiftMask), c.shift) << int(c.ch);
    }
}

TEST_F(XTestInputTest, CharactersOffTheKeymapArriveOnSpareKeysThatAreEmptiedAfterwards) {
    ExpectTypedOnSpareKey(char(0xE9), XK_eacute);
    ExpectTypedOnSpareKey(char(0x80), XK_EuroSign);
    ExpectTypedOnSpareKey(char(0x8A), XK_Scaron);
    // Unicode keysyms are 0x1000000 plus the code point, so U+2022 becomes 0x1002022.
    ExpectTypedOnSpareKey(char(0x95), 0x1002022);  // bullet, by its Unicode keysym
}

TEST_F(XTestInputTest, QuickRunsOffTheKeymapKeepAKeyForEachCharacter) {
    // Each character is typed before the one before it has had its key emptied.
    const unsigned char text[] = {0xE9, 0x80, 0xE9, 0xDF, 0x9F};
    // All five are sent before any is read, so several spare keys must be in use together. A key
    // remapped too early would show up as a wrong keysym below.
    for (unsigned char ch : text) Type(*m_input, char(ch));
    std::vector<XKeyWindow::Key> keys;
    for (size_t i = 0; i < sizeof text; ++i) keys.push_back(NextKey());
    const KeySym expected[] = {XK_eacute, XK_EuroSign, XK_eacute, XK_ssharp, XK_Ydiaeresis};
    for (size_t i = 0; i < sizeof text; ++i) EXPECT_EQ(keys[i].keysym, expected[i]) << i;
    // Entries 0 and 2 are the same character and must share a key; entry 1 came between them and
    // must not have taken it over.
    EXPECT_EQ(keys[0].keycode, keys[2].keycode);
    EXPECT_NE(keys[0].keycode, keys[1].keycode);
    for (const auto& key : keys)
        EXPECT_TRUE(WaitUntil([&] { return AllEmpty(m_window->KeysymsOf(key.keycode)); }, 10s)) << key.keycode;
}

TEST_F(XTestInputTest, ASpareKeyTypesItsCharacterUnderAHeldShiftToo) {
    // A latched Shift stays down while the base types a character without Shift of its own.
    m_input->keybd_event(VK_SHIFT, 0, 0, 0);
    ASSERT_EQ(NextKey().keysym, XK_Shift_L);
    // The cast to BYTE drops any Shift flag, leaving the bare key; the Shift in effect is the one
    // held since above.
    Press(*m_input, BYTE(m_input->VkKeyScanA(char(0xE9))));
    XKeyWindow::Key key = NextKey();
    // Released before the checks, so a failed one does not leave Shift down on the shared server.
    m_input->keybd_event(VK_SHIFT, 0, KEYEVENTF_KEYUP, 0);
    EXPECT_EQ(key.keysym, XK_eacute);
    // Shift still counts at the press, so the keysym was read at the shifted level: the spare key
    // has to give the character there as well.
    EXPECT_TRUE(key.state & ShiftMask);
}

TEST_F(XTestInputTest, UndefinedCharactersTypeNothingNotEvenShift) {
    for (unsigned char ch : {0x81, 0x8D, 0x8F, 0x90, 0x9D, 0x01, 0x7F}) {
        EXPECT_FALSE(m_input->VkKeyScanA(char(ch)) & VKSCAN_SHIFT) << int(ch);
        Type(*m_input, char(ch));
        // The 'z' is a marker: if it is the next press, the character before it sent nothing. That
        // avoids waiting for a timeout, and a lone Shift would be caught, arriving as XK_Shift_L.
        Type(*m_input, 'z');
        EXPECT_EQ(NextKey().keysym, XK_z) << int(ch);
    }
}

// A second layout on the A key only, there typing Cyrillic ef, and that layout active; all put
// back at the end.
class SecondGroupOnA {
public:
    // Works on a connection of its own, apart from the input under test. If that cannot be opened,
    // the object changes nothing and Active() stays false.
    explicit SecondGroupOnA(const std::string& display) : m_display(XOpenDisplay(display.c_str())) {
        if (!m_display) return;
        m_code = XKeysymToKeycode(m_display, XK_a);
        // Kept with its own width, m_per, because the key may have had a different number of
        // symbols from the four written below.
        m_saved = XGetKeyboardMapping(m_display, m_code, 1, &m_per);
        // The core map lists two levels for each group: a and A for the first, the Cyrillic pair
        // for the second.
        KeySym twoGroups[4] = {XK_a, XK_A, XK_Cyrillic_ef, XK_Cyrillic_EF};
        XChangeKeyboardMapping(m_display, m_code, 4, twoGroups, 1);
        XkbLockGroup(m_display, XkbUseCoreKbd, 1);
        XSync(m_display, False);
    }
    // Goes back to the first group, then restores the saved symbols. The XSync has the server
    // finish both before the connection closes, so the next test finds the usual map.
    ~SecondGroupOnA() {
        if (!m_display) return;
        XkbLockGroup(m_display, XkbUseCoreKbd, 0);
        if (m_saved) XChangeKeyboardMapping(m_display, m_code, m_per, m_saved, 1);
        XSync(m_display, False);
        if (m_saved) XFree(m_saved);
        XCloseDisplay(m_display);
    }
    bool Active() {
        XkbStateRec state{};
        // Groups count from 0, so 1 is the second. The state is asked of the server, not
        // remembered from the constructor.
        return m_display && XkbGetState(m_display, XkbUseCoreKbd, &state) == Success && state.group == 1;
    }

private:
    Display* m_display;
    KeyCode m_code = 0;
    int m_per = 0;
    KeySym* m_saved = nullptr;
};

TEST_F(XTestInputTest, CharactersFollowTheActiveLayoutGroup) {
    // A local of the test body, so the old layout is back before the fixture's input and window
    // are destroyed.
    SecondGroupOnA layout(s_server->Name());
    ASSERT_TRUE(WaitUntil([&] { return layout.Active(); }));
    // 'a' is on no key of this group, so it goes out on a spare key; 'b' has one group, which
    // serves every group.
    for (char ch : {'a', 'b', 'A'}) Type(*m_input, ch);
    std::vector<KeySym> typed;
    for (int i = 0; i < 3; ++i) {
        XKeyWindow::Key key = NextKey();
        // Skips a Shift press, so the test checks which characters arrive and not whether Shift
        // was sent for them.
        if (key.keysym == XK_Shift_L) key = NextKey();
        typed.push_back(key.keysym);
    }
    EXPECT_EQ(typed, (std::vector<KeySym>{XK_a, XK_b, XK_A}));
}

TEST_F(XTestInputTest, CapsLockTogglesTheLock) {
    Press(*m_input, VK_CAPITAL);
    EXPECT_TRUE(WaitUntil([&] { return m_window->PointerMask() & LockMask; }));
    // The second press checks the way back and also leaves the lock off for later tests. The check
    // above is an EXPECT, so this press is sent even if that one failed.
    Press(*m_input, VK_CAPITAL);
    EXPECT_TRUE(WaitUntil([&] { return !(m_window->PointerMask() & LockMask); }));
}

// Uses a server of its own, since stopping the suite's would fail the tests after it. Xlib's
// default answer to a lost connection is to end the process, so reaching the last line is part of
// the proof.
TEST(XTestInputLostServer, ALostDisplayLeavesTheProcessRunningAndSaysSoOnce) {
    XvfbServer server;
    ASSERT_TRUE(server.Running()) << server.Error();
    auto input = XTestInput::Open(server.Name().c_str());
    ASSERT_TRUE(input);
    RecordingDebugSink debug;
    server.Stop();
    // Three rounds of a move, a character on the keymap and one off it: each path meets the dead
    // connection repeatedly, yet one message is allowed in all.
    for (int i = 0; i < 3; ++i) {
        input->mouse_event(MOUSEEVENTF_MOVE, 1, 1, 0, 0);
        Type(*input, 'x');
        Type(*input, char(0xE9));
    }
    // Closed before the text is compared, so a second message written while closing would be seen.
    input.reset();
    EXPECT_EQ(debug.Text(), "Synthetic input stopped: the connection to the X display is lost.\n");
}

int g_ioErrors = 0;
// Xlib ends the process once an I/O error handler returns, unless told otherwise, so a call may
// show as an exit instead of a count.
int CountIOError(Display*) {
    ++g_ioErrors;
    return 0;
}

TEST(XTestInputLostServer, ClosingAfterTheServerWentLeavesTheProcessHandlerAlone) {
    XvfbServer server;
    ASSERT_TRUE(server.Running()) << server.Error();
    auto input = XTestInput::Open(server.Name().c_str());
    ASSERT_TRUE(input);
    // Installed after the input's own, so Xlib would call it first for any connection.
    XIOErrorHandler before = XSetIOErrorHandler(&CountIOError);
    server.Stop();
    // Closes the input while its server is gone and the counting handler is installed; the count
    // must stay 0.
    input.reset();
    // The handler belongs to the whole process, so the former one goes back before the check.
    XSetIOErrorHandler(before);
    EXPECT_EQ(g_ioErrors, 0);
}

TEST(DesktopInput, WithoutADisplayInputIsDroppedAndSaidOnce) {
    const char* saved = getenv("DISPLAY");
    // Copied because the setenv below may invalidate the pointer getenv returned.
    std::string display = saved ? saved : "";
    setenv("DISPLAY", "", 1);
    RecordingDebugSink debug;
    {
        auto input = CreateDesktopInput();
        // Put back as soon as the input exists, so the changed variable lasts just for its
        // creation. A variable that was not set before is removed again, not left empty.
        setenv("DISPLAY", display.c_str(), 1);
        if (!saved) unsetenv("DISPLAY");
        input->mouse_event(MOUSEEVENTF_MOVE, 1, 1, 0, 0);
        Type(*input, 'x');
    }
    // Compared after the block has destroyed the input, so the text covers its whole life: a move
    // and a character give one message between them.
    EXPECT_EQ(debug.Text(), "Synthetic input is dropped: cannot open X display \"\".\n");
}

TEST(AnsiToKeysym, TheCodePageBecomesKeysyms) {
    const struct {
        BYTE ch;
        unsigned long keysym;
    } cases[] = {
        {'A', XK_A},         {' ', XK_space},      {'~', XK_asciitilde},  {0xA0, XK_nobreakspace},
        {0xE9, XK_eacute},   {0xFF, XK_ydiaeresis}, {0x80, XK_EuroSign},  {0x82, 0x0afd /* singlelowquotemark */},
        {0x8A, XK_Scaron},   {0x8C, 0x13bc /* OE */}, {0x88, 0x10002C6},  {0x99, 0x0ac9 /* trademark */},
        {0x9F, XK_Ydiaeresis}, {0x81, NoSymbol},    {0x8D, NoSymbol},     {0x8F, NoSymbol},
        {0x90, NoSymbol},    {0x9D, NoSymbol},     {0x7F, NoSymbol},      {0x0D, NoSymbol},
    };
    // Covers the kinds of result: codes such as 0xE9 that are their own keysym, codes with a named
    // keysym elsewhere, and 0x88, which becomes 0x1000000 plus U+02C6. Codes without a character
    // give NoSymbol, and so does 0x0D: Return is typed by its virtual key, not by this table.
    for (const auto& c : cases) EXPECT_EQ(AnsiToKeysym(c.ch), c.keysym) << std::hex << unsigned(c.ch);
}

}  // namespace
