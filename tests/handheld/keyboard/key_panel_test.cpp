// The key buttons, the one-shot Alt, the senders and the motion averager, over a connected
// network link whose far end the test reads.
#include <gtest/gtest.h>

#include "ansi_char.h"
#include "key_panel.h"
#include "link_test_support.h"
#include "message_beep.h"
#include "recording_shell.h"
#include "wand_commands.h"

namespace {

// Drives the key table, the packet senders and the beep for untypable characters through plain
// functions, and compares the bytes that reach the far end of a connected link. Set-up fills the
// shared key table and gives each entry a button address; a click is then looked up by that
// address. The latched Alt is a flag each test owns and passes along, so it carries over from one
// call to the next. Character conversion and the motion averager need no link and are tested
// without the fixture.
class KeyPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        KeyPanelInit();
        // The table is shared by all tests while m_buttons is new in each, so the addresses must
        // be registered again every time.
        for (int i = 0; i < KeyPanelCount(); ++i) KeyPanelSetButton(i, &m_buttons[size_t(i)]);
    }

    const void* Button(int index) const { return &m_buttons[size_t(index)]; }
    // The label has to match exactly. A miss gives -1, which is no valid index for Button.
    int IndexOf(const char16_t* label) const {
        for (int i = 0; i < KeyPanelCount(); ++i) {
            if (std::u16string_view(KeyPanelTable()[i].label) == label) return i;
        }
        return -1;
    }
    std::vector<Bytes> Sent() { return m_connected.Sent(); }

    RecordingShell m_shell;
    ConnectedLink m_connected;
    // Bound from m_connected, so it must stay declared after it.
    LinkContext& m_link = *m_connected.Link();
    // The bytes are never read; each one only lends its key a distinct address.
    std::array<char, KEY_PANEL_KEYS> m_buttons{};
};

Bytes Bare(BYTE command) { return {command, 0, 0}; }

TEST_F(KeyPanelTest, TableHoldsEveryKeyInRowsThatTouch) {
    EXPECT_EQ(KeyPanelCount(), KEY_PANEL_KEYS);
    // Filling the table during set-up must not have raised a message box.
    EXPECT_TRUE(m_shell.Boxes().empty());
    // Each button reaches one pixel into the next one of its row.
    for (int i = 1; i < KeyPanelCount(); ++i) {
        const KeyEntry& before = KeyPanelTable()[i - 1];
        const KeyEntry& key = KeyPanelTable()[i];
        // The first key of a new row has no left neighbour, so that pair is skipped. Within a row
        // a key at x = 0 that is 33 wide puts the next one at 32.
        if (key.row == before.row) {
            EXPECT_EQ(before.x + before.width - 1, key.x) << i;
        }
    }
}

TEST_F(KeyPanelTest, ClicksSendTheirKeysWithAltAsOneShot) {
    struct Case {
        const char* name;
        std::vector<const char16_t*> clicks;
        BOOL shiftHeld;
        std::vector<Bytes> sent;
    };
    // Raw codes pin the numbers on the wire: the function keys run on from F1 at 0x3A, so F4 is
    // 0x3D and F12 is 0x45. A second click on Alt sends Alt up twice and leaves nothing latched.
    const Case cases[] = {
        {"AltThenDel", {u"Alt", u"Del"}, FALSE, {Bare(WAND_ALT_DOWN), Bare(WAND_KEY_DELETE), Bare(WAND_ALT_UP)}},
        {"AltThenF4", {u"Alt", u"F4"}, FALSE, {Bare(0x27), Bare(0x3D), Bare(0x28)}},
        {"AltTwice", {u"Alt", u"Alt"}, FALSE, {Bare(0x27), Bare(0x28), Bare(0x28)}},
        {"PauseIsBreak", {u"Pause"}, FALSE, {Bare(WAND_KEY_BREAK)}},
        {"ShiftPauseIsPause", {u"Pause"}, TRUE, {Bare(WAND_KEY_PAUSE)}},
        {"FunctionKeys", {u"F1", u"F12", u"PgDn"}, FALSE, {Bare(0x3A), Bare(0x45), Bare(0x48)}},
    };
    for (const Case& c : cases) {
        // The flag starts anew for each case but is shared by its clicks, which is how the second
        // click knows of the Alt before it.
        BOOL altLatched = FALSE;
        for (const char16_t* label : c.clicks) KeyPanelClick(&m_link, Button(IndexOf(label)), c.shiftHeld, &altLatched);
        EXPECT_EQ(Sent(), c.sent) << c.name;
        EXPECT_FALSE(altLatched) << c.name;
    }
}

TEST_F(KeyPanelTest, AltThenATypedCharacter) {
    BOOL altLatched = FALSE;
    KeyPanelClick(&m_link, Button(IndexOf(u"Alt")), FALSE, &altLatched);
    EXPECT_TRUE(altLatched);
    SendChar(&m_link, 'f');
    // SendChar knows nothing of the latch, so the caller has to make this call after the
    // character; made earlier, Alt would be up before the character arrived.
    KeyPanelAfterCharacter(&m_link, &altLatched);
    EXPECT_EQ(Sent(), (std::vector<Bytes>{Bare(0x27), {WAND_CHAR, 1, 0, 'f'}, Bare(0x28)}));
    EXPECT_FALSE(altLatched);
}

// An address that belongs to no key, null included, returns 0 and leaves the link silent.
TEST_F(KeyPanelTest, WindowsThatAreNoKeysSendNothing) {
    int other = 0;
    BOOL altLatched = FALSE;
    EXPECT_EQ(KeyPanelClick(&m_link, &other, FALSE, &altLatched), 0);
    EXPECT_EQ(KeyPanelClick(&m_link, nullptr, FALSE, &altLatched), 0);
    EXPECT_TRUE(Sent().empty());
}

// Words go low byte first, so 258, which is 0x0102, becomes 02 01. A negative byte goes as two's
// complement, -3 as 0xFD.
TEST_F(KeyPanelTest, SendersBuildTheirPackets) {
    SendLeftDown(&m_link);
    SendLeftUp(&m_link);
    SendRightDown(&m_link);
    SendRightUp(&m_link);
    SendTwoBytes(&m_link, WAND_MOVE, 5, -3);
    SendTwoWords(&m_link, WAND_MOVE_TO, 65535, 258);
    SendChar(&m_link, 0x1E9);  // only the low 8 bits go
    EXPECT_EQ(Sent(), (std::vector<Bytes>{Bare(0x22), Bare(0x23), Bare(0x24), Bare(0x25), {0x21, 2, 0, 0x05, 0xFD},
                                          {0x56, 4, 0, 0xFF, 0xFF, 0x02, 0x01}, {0x26, 1, 0, 0xE9}}));
}

TEST_F(KeyPanelTest, NothingGoesOutWhileNotConnected) {
    // Only the flag is cleared and the far end can still be read, so the empty result shows that
    // the senders themselves hold back.
    m_link.connected = FALSE;
    BOOL altLatched = FALSE;
    KeyPanelClick(&m_link, Button(IndexOf(u"Esc")), FALSE, &altLatched);
    EXPECT_FALSE(SendChar(&m_link, 'x'));
    EXPECT_TRUE(Sent().empty());
}

TEST(UnicodeToAnsi, TheHostsCodePageOrNone) {
    // The expected bytes are those of Windows-1252. Ÿ maps to 0x9F, while the code point 0x9F
    // itself gives -1, and 0x110000 lies just past the end of Unicode.
    const std::pair<char32_t, int> cases[] = {
        {U'a', 'a'},     {U'\r', '\r'},  {0x7F, 0x7F},  {U'é', 0xE9},     {U'ÿ', 0xFF},   {U'€', 0x80},
        {U'‚', 0x82},    {U'Š', 0x8A},    {U'Ÿ', 0x9F},  {U'—', 0x97},     {U'™', 0x99},   {U'ž', 0x9E},
        // The C1 controls have no place of their own, and neither do characters past Latin-1.
        {0x80, -1},      {0x81, -1},      {0x9F, -1},    {U'Ł', -1},       {U'中', -1},
        {0x1F600, -1},   {0x100, -1},     {0x110000, -1},
    };
    for (auto [codePoint, ansi] : cases) EXPECT_EQ(UnicodeToAnsi(codePoint), ansi) << std::hex << uint32_t(codePoint);
}

TEST_F(KeyPanelTest, ATypedCharacterGoesAsItsCodePageByteOrAsABeep) {
    int beeps = 0;
    SetMessageBeepListener([](void* count, UINT) { ++*static_cast<int*>(count); }, &beeps);
    EXPECT_TRUE(SendTypedChar(&m_link, U'€'));
    EXPECT_FALSE(SendTypedChar(&m_link, U'Ł'));  // its low byte would type 'A'
    EXPECT_TRUE(SendTypedChar(&m_link, U'ü'));
    // The listener holds a pointer to the local counter, so it is taken off before the counter
    // goes out of scope.
    SetMessageBeepListener(nullptr, nullptr);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(Sent(), (std::vector<Bytes>{{WAND_CHAR, 1, 0, 0x80}, {WAND_CHAR, 1, 0, 0xFC}}));
}

// The sum is always divided by four, even after fewer moves: a single 8 after a reset to 0 gives 8
// / 4 = 2. In the last case 100 has dropped out, and 1 + 2 + 3 + 4 = 10 gives 2, as integer
// division cuts off the fraction.
TEST(MotionAverager, MeansOfTheLastFourMoves) {
    struct Case {
        const char* name;
        std::vector<int32_t> pushes;
        int32_t mean;
    };
    const Case cases[] = {
        {"OneMoveDamped", {8}, 2},
        {"FourMoves", {8, 8, 8, 8}, 8},
        {"StillAtTheEnd", {8, 8, 8, 8, 0, 0, 0, 0}, 0},
        {"TruncatesTowardZero", {-3}, 0},
        {"NegativeMean", {-8, -8}, -4},
        {"Window", {100, 1, 2, 3, 4}, 2},
    };
    for (const Case& c : cases) {
        MotionAverager averager;
        AveragerReset(&averager, 0);
        for (int32_t v : c.pushes) AveragerPush(&averager, v);
        EXPECT_EQ(AveragerMean(&averager), c.mean) << c.name;
    }
    MotionAverager averager;
    // The reset value counts as if it had been pushed four times, so the mean is 6 before any
    // move.
    AveragerReset(&averager, 6);
    EXPECT_EQ(AveragerMean(&averager), 6);
}

}  // namespace
