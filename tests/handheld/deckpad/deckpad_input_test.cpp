// Commands, keys and the pen as packets on a real link.
#include <gtest/gtest.h>

#include "deck_test_support.h"
#include "message_beep.h"
#include "show_commands.h"
#include "wand_commands.h"

namespace {

Bytes Char(BYTE c) { return Packet(WAND_CHAR, {c}); }
Bytes Cmd(BYTE c) { return Packet(c); }
// Four payload bytes, x before y, each low byte first.
Bytes MoveTo(unsigned x, unsigned y) {
    Bytes payload = Word(x);
    const Bytes second = Word(y);
    payload.insert(payload.end(), second.begin(), second.end());
    return Packet(WAND_MOVE_TO, payload);
}

}  // namespace

TEST(DeckPadInput, CommandsSendTheirPackets) {
    struct Case {
        int id;
        std::vector<Bytes> sent;
    };
    const Case cases[] = {
        {ID_START, {Cmd(SHOW_START)}},
        {ID_TB_START, {Cmd(SHOW_START)}},
        {ID_RESUME, {Cmd(SHOW_START_HERE)}},
        {ID_END, {Cmd(SHOW_END)}},
        {ID_NEXT, {Cmd(WAND_KEY_DOWN)}},
        {ID_TB_NEXT, {Cmd(WAND_KEY_DOWN)}},
        {ID_PREVIOUS, {Cmd(WAND_KEY_UP)}},
        {ID_TB_PREVIOUS, {Cmd(WAND_KEY_UP)}},
        {ID_REFRESH, {Cmd(SHOW_GET_NAME), Cmd(SHOW_GET_CURRENT)}},
        {ID_TB_RELOAD, {Cmd(SHOW_GET_NAME), Cmd(SHOW_GET_CURRENT)}},
        {ID_ERASE, {Char('e')}},
        {ID_BLACK, {Char('b')}},
        {ID_WHITE_SCREEN, {Char('w')}},
        {ID_PEN_WHITE, {Packet(SHOW_PEN_COLOUR, {7})}},
        {ID_PEN_GREEN + 1, {Packet(SHOW_PEN_COLOUR, {1})}},
    };
    for (const Case& c : cases) {
        // A fresh deck for each case, so a toggle or pen colour left by one command cannot change
        // what the next one sends.
        LoopbackDeck deck;
        EXPECT_TRUE(deck.Deck().OnCommand(c.id));
        EXPECT_EQ(deck.Sent(), c.sent) << c.id;
    }
    LoopbackDeck deck;
    // False tells the caller that DeckPad did not handle the command; an unknown id is treated
    // like the ones it leaves to others.
    for (int id : {int(ID_OPTIONS), int(ID_ABOUT), int(ID_HELP), int(ID_EXIT), 12345})
        EXPECT_FALSE(deck.Deck().OnCommand(id)) << id;
}

TEST(DeckPadInput, NothingGoesOutWhileNotConnected) {
    LoopbackDeck deck;
    // Only the flag drops while the socket stays open. It is raised again before Sent, which needs
    // the link for its marker.
    deck.Deck().Link().connected = FALSE;
    deck.Deck().OnCommand(ID_NEXT);
    deck.Deck().KeyDown(VK_ENTER, false);
    deck.Deck().KeyUp(VK_ENTER);
    deck.Deck().Link().connected = TRUE;
    EXPECT_TRUE(deck.Sent().empty());
    EXPECT_EQ(deck.Deck().CurrentSlide(), 0);
}

TEST(DeckPadInput, BlackAndWhiteScreensToggleAndExcludeEachOther) {
    LoopbackDeck deck;
    DeckPad& d = deck.Deck();
    d.OnCommand(ID_BLACK);
    EXPECT_TRUE(d.BlackScreen());
    d.OnCommand(ID_BLACK);
    EXPECT_FALSE(d.BlackScreen());
    d.OnCommand(ID_BLACK);
    d.OnCommand(ID_WHITE_SCREEN);
    EXPECT_FALSE(d.BlackScreen());
    EXPECT_TRUE(d.WhiteScreen());
    // One repaint per command: black on, off, on, then the change to white, which clears black and
    // sets white in a single step.
    EXPECT_EQ(deck.View().repaints, 4);
}

TEST(DeckPadInput, PenMenuChecksItsItemAndBlackLeavesTheChecks) {
    LoopbackDeck deck;
    deck.Deck().OnCommand(ID_PEN_WHITE);
    // Called directly, this changes the colour and sends it but adds no check, so 7 stays the only
    // entry in checkedPens.
    deck.Deck().SelectPenColour(6, true);
    EXPECT_EQ(deck.View().checkedPens, std::vector<int>{7});
    EXPECT_EQ(deck.Deck().PenColour(), 6);
    EXPECT_EQ(deck.Sent(), (std::vector<Bytes>{Packet(SHOW_PEN_COLOUR, {7}), Packet(SHOW_PEN_COLOUR, {6})}));
}

TEST(DeckPadInput, EnterAndEscapeAreTheMouseButtons) {
    LoopbackDeck deck;
    DeckPad& d = deck.Deck();
    // Held Enter with its auto-repeats and the character each key press makes.
    d.KeyDown(VK_ENTER, false);
    // The character that comes with a held Enter is swallowed, as is the auto-repeat; otherwise
    // the host would get a click and a carriage return for one key.
    d.Character(13);
    d.KeyDown(VK_ENTER, true);
    d.Character(13);
    d.KeyUp(VK_ENTER);
    EXPECT_EQ(deck.Sent(), (std::vector<Bytes>{Cmd(WAND_LEFT_DOWN), Cmd(WAND_LEFT_UP)}));
    // A 13 typed on the input panel comes without the key.
    d.Character(13);
    EXPECT_EQ(deck.Sent(), std::vector<Bytes>{Char(13)});

    // Escape follows the same pattern with the right button. Without its key, though, a 27 goes
    // out as the Escape key command, where a lone 13 stays a plain character.
    d.KeyDown(VK_EXIT, false);
    d.Character(27);
    d.KeyUp(VK_EXIT);
    d.Character(27);
    EXPECT_EQ(deck.Sent(), (std::vector<Bytes>{Cmd(WAND_RIGHT_DOWN), Cmd(WAND_RIGHT_UP), Cmd(WAND_KEY_ESCAPE)}));
}

TEST(DeckPadInput, KeysAndCharacters) {
    LoopbackDeck deck;
    DeckPad& d = deck.Deck();
    // Arrows send one packet on the press and none on the release, while Control sends both edges
    // and ignores repeats.
    for (int key : {int(VK_LEFT_KEY), int(VK_UP_KEY), int(VK_RIGHT_KEY), int(VK_DOWN_KEY)}) {
        d.KeyDown(key, false);
        d.KeyUp(key);
    }
    d.KeyDown(VK_CONTROL_KEY, false);
    d.KeyDown(VK_CONTROL_KEY, true);
    d.KeyUp(VK_CONTROL_KEY);
    d.Character(BYTE('x'));
    d.Character(0x80);
    EXPECT_EQ(deck.Sent(), (std::vector<Bytes>{Cmd(WAND_KEY_LEFT), Cmd(WAND_KEY_UP), Cmd(WAND_KEY_RIGHT),
                                               Cmd(WAND_KEY_DOWN), Cmd(WAND_CTRL_DOWN), Cmd(WAND_CTRL_UP),
                                               Char('x'), Char(0x80)}));

    // A character the host's code page lacks: a beep, nothing sent.
    int beeps = 0;
    SetMessageBeepListener([](void* count, UINT) { ++*static_cast<int*>(count); }, &beeps);
    d.Character(std::nullopt);
    // The listener holds the address of `beeps`, so it is removed before that variable goes out of
    // scope.
    SetMessageBeepListener(nullptr, nullptr);
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(deck.Sent().empty());
}

TEST(DeckPadInput, HeldKeysGoUpWhenTheFocusLeaves) {
    LoopbackDeck deck;
    DeckPad& d = deck.Deck();
    d.KeyDown(VK_ENTER, false);
    d.KeyDown(VK_ESCAPE_KEY, false);
    d.KeyDown(VK_CONTROL_KEY, false);
    // Drains the three presses, so the comparison below sees releases only.
    deck.Sent();
    d.ReleaseHeldKeys();
    // The second call must add nothing: a key is forgotten once its release is sent.
    d.ReleaseHeldKeys();
    EXPECT_EQ(deck.Sent(), (std::vector<Bytes>{Cmd(WAND_LEFT_UP), Cmd(WAND_RIGHT_UP), Cmd(WAND_CTRL_UP)}));
    // After the release a new press goes down again.
    d.KeyDown(VK_ENTER, false);
    EXPECT_EQ(deck.Sent(), std::vector<Bytes>{Cmd(WAND_LEFT_DOWN)});
}

TEST(DeckPadInput, AbsolutePenIsScaledToTheSlideArea) {
    // Centred across: (240 - 228) / 2 = 6. A slide wider than the window starts at 0 instead of a
    // negative left, and the top inset of 2 puts the bottom at 2 + 171 = 173.
    EXPECT_EQ(SlideArea(240, 228, 171).left, 6);
    EXPECT_EQ(SlideArea(240, 500, 375).left, 0);
    EXPECT_EQ(SlideArea(240, 228, 171).top, 2);
    EXPECT_EQ(SlideArea(240, 228, 171).bottom, 173);

    struct Case {
        int v;
        unsigned scaled;
    };
    // The area 6..234 across.
    for (const Case& c : {Case{0, 0}, Case{5, 0}, Case{6, 0}, Case{120, 65535u * 114 / 228}, Case{233, 65535u * 227 / 228},
                          Case{234, 65535}, Case{300, 65535}})
        EXPECT_EQ(ScaleToArea(c.v, 6, 234), c.scaled) << c.v;

    DeckPadSettings settings;
    settings.relativeMouse = 0;
    LoopbackDeck deck(settings);
    DeckPad& d = deck.Deck();
    d.SetSlideArea(SlideArea(240, 228, 171));
    // With false no colour packet goes out, as the list below shows, yet the ink is still drawn in
    // colour 1.
    d.SelectPenColour(1, false);
    // The two corners of the area map to the ends of the range. The position goes out before the
    // button, so the press lands where the pen touched.
    d.PenDown(6, 2);
    d.PenMove(234, 173);
    d.PenUp();
    EXPECT_EQ(deck.Sent(), (std::vector<Bytes>{MoveTo(0, 0), Cmd(WAND_LEFT_DOWN), MoveTo(65535, 65535),
                                               Cmd(WAND_LEFT_UP)}));
    EXPECT_EQ(deck.View().inkLines, 1);
    EXPECT_EQ(deck.View().lastInk, PenColourTable[1]);

    // No slide drawn: nothing to point at, nothing sent.
    d.SetSlideArea(DeckRect{});
    d.PenDown(10, 10);
    d.PenMove(20, 20);
    // The release is silent too, since no press went out before it.
    d.PenUp();
    EXPECT_TRUE(deck.Sent().empty());
}

TEST(DeckPadInput, RelativePenSendsAveragedMovesAndTapsClick) {
    LoopbackDeck deck;
    DeckPad& d = deck.Deck();
    // The click can be sent only at PenUp, because until then the pen may still begin a stroke,
    // which must not click.
    d.PenDown(50, 50);
    d.PenUp();
    EXPECT_EQ(deck.Sent(), (std::vector<Bytes>{Cmd(WAND_LEFT_DOWN), Cmd(WAND_LEFT_UP)}));

    // The mean of the last four moves; a stroke sends no click.
    d.PenDown(0, 0);
    // Moves not yet made count as zero: the first gives 8 / 4 = 2 and -4 / 4 = -1, the second (8 +
    // 8) / 4 = 4 and (-4 - 4) / 4 = -2.
    d.PenMove(8, -4);
    d.PenMove(16, -8);
    d.PenUp();
    EXPECT_EQ(deck.Sent(),
              (std::vector<Bytes>{Packet(WAND_MOVE, {2, BYTE(-1)}), Packet(WAND_MOVE, {4, BYTE(-2)})}));

    // Fast strokes are clamped to a signed byte instead of wrapping.
    d.PenDown(0, 0);
    // Four equal steps fill the average, so the last mean is 1000 and -1000, sent as 127 and -128
    // (0x80). Cut to a byte, 1000 would turn into -24 and reverse the pointer.
    for (int i = 1; i <= 4; ++i) d.PenMove(1000 * i, -1000 * i);
    d.PenUp();
    const std::vector<Bytes> sent = deck.Sent();
    // Stops the test here if the count is wrong, as back() on an empty vector is undefined.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent.back(), Packet(WAND_MOVE, {127, 0x80}));
}
