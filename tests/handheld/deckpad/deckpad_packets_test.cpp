// DeckPad's handling of the plugin's packets on a real link: name, titles, current slide, text,
// images, pen colour, wrong lengths and the pump itself.
#include <cstring>

#include <gtest/gtest.h>

#include "deck_test_support.h"
#include "recording_shell.h"
#include "runtime.h"
#include "show_commands.h"
#include "wand_commands.h"

namespace {

// Each title is closed by its own zero byte, so {"a", "b"} becomes 'a', 0, 'b', 0. An empty list
// gives an empty payload, which differs from one empty title (a single zero).
Bytes Titles(std::initializer_list<const char*> titles) {
    Bytes payload;
    for (const char* title : titles) {
        payload.insert(payload.end(), title, title + std::strlen(title));
        payload.push_back(0);
    }
    return payload;
}

// Lays out the slide number as two bytes, low byte first, then the text and the notes, each closed
// by a zero. Both zeros are written even for empty strings, so the payload is four bytes longer
// than the two strings together.
Bytes Text(unsigned slide, const std::string& text, const std::string& notes) {
    Bytes payload = Word(slide);
    payload.insert(payload.end(), text.begin(), text.end());
    payload.push_back(0);
    payload.insert(payload.end(), notes.begin(), notes.end());
    payload.push_back(0);
    return payload;
}

// One pixel at 8 bits needs one byte, but bitmap rows are padded to four, hence the three zeros
// after `index`. Tests give different indices to tell pictures apart through Bits()[0].
Bytes SmallImage(unsigned slide, BYTE index = 1) {
    return ImagePayload(slide, 1, 1, 8, 0, 256, {index, 0, 0, 0});
}

// Builds the request expected from DeckPad. The slide number goes in twice, low byte first, before
// the flags: GetSlides(3, 0x70) carries 3, 0, 3, 0, 0x70.
Bytes GetSlides(unsigned n, BYTE flags) {
    Bytes payload = Word(n);
    payload.insert(payload.end(), {BYTE(n), BYTE(n >> 8), flags});
    return Packet(SHOW_GET_SLIDES, payload);
}

}  // namespace

TEST(DeckPadPackets, TitlesFillTheListAndSetTheSlideCount) {
    LoopbackDeck deck;
    deck.Deliver(SHOW_TITLES, Titles({"One", "Two", "Three"}));
    EXPECT_EQ(deck.View().titles, (std::vector<std::u16string>{u"One", u"Two", u"Three"}));
    EXPECT_EQ(deck.Deck().SlideCount(), 3);

    // Rows count from 0 and slides from 1, so selecting row 1 must ask for slide 2.
    deck.Deck().TitleSelected(1);
    EXPECT_EQ(deck.Sent(), std::vector<Bytes>{Packet(SHOW_GOTO, Word(2))});

    // An empty titles packet empties the list and keeps the count.
    deck.Deliver(SHOW_TITLES, {});
    EXPECT_TRUE(deck.View().titles.empty());
    EXPECT_EQ(deck.Deck().SlideCount(), 3);
}

TEST(DeckPadPackets, ANewNameFlushesTheCacheAndTheSameNameDoesNot) {
    LoopbackDeck deck;
    deck.Deliver(SHOW_TITLES, Titles({"a", "b"}));
    deck.Deliver(SHOW_TEXT, Text(2, "text", ""));
    ASSERT_NE(deck.Deck().Cache().Find(2), nullptr);

    // The first name differs from the nameless start, so it already flushes.
    deck.Deliver(Packet(SHOW_NAME, Bytes{'D', 'e', 'c', 'k'}));
    EXPECT_FALSE(deck.Deck().Cache().Exists());
    // The flush took the record, so it has to be made again before the same name is repeated;
    // otherwise the next check would have nothing to find. That slide 2 is accepted without new
    // titles also shows that the slide count survives a flush.
    deck.Deliver(SHOW_TEXT, Text(2, "text", ""));
    deck.Deliver(Packet(SHOW_NAME, Bytes{'D', 'e', 'c', 'k'}));
    EXPECT_NE(deck.Deck().Cache().Find(2), nullptr);
    // An empty name counts as a different name too: it flushes the cache and replaces the stored
    // name.
    deck.Deliver(Packet(SHOW_NAME, Bytes{}));
    EXPECT_FALSE(deck.Deck().Cache().Exists());
    EXPECT_EQ(deck.Deck().PresentationName(), std::string());
}

TEST(DeckPadPackets, TheEmptyNameShowsThatNoPresentationIsOpenUntilADeckIsBack) {
    LoopbackDeck deck;
    deck.Deliver(Packet(SHOW_NAME, Bytes{'D', 'e', 'c', 'k'}));
    deck.Deliver(SHOW_TITLES, Titles({"a", "b"}));
    deck.Deliver(SHOW_CURRENT, Word(2));
    deck.Deliver(SHOW_TEXT, Text(2, "text", ""));
    ASSERT_EQ(deck.View().titles.size(), 2u);

    deck.Deliver(Packet(SHOW_NAME, Bytes{}));
    EXPECT_TRUE(deck.View().titles.empty());
    EXPECT_EQ(deck.Deck().SlideCount(), 0);
    EXPECT_EQ(deck.Deck().CurrentSlide(), 0);
    ASSERT_FALSE(deck.View().bitmaps.empty());
    EXPECT_EQ(deck.View().bitmaps.back(), nullptr);
    ASSERT_FALSE(deck.View().texts.empty());
    EXPECT_EQ(deck.View().texts.back(), kNoPresentationText);
    // The current slide that follows the name on connecting keeps the notice.
    deck.Deliver(SHOW_CURRENT, Word(0));
    EXPECT_EQ(deck.View().texts.back(), kNoPresentationText);

    // The next deck's name takes the notice away; its own titles follow.
    deck.Deliver(Packet(SHOW_NAME, Bytes{'N', 'e', 'w'}));
    EXPECT_NE(deck.View().texts.back(), kNoPresentationText);
    EXPECT_TRUE(deck.View().texts.back().empty());
}

TEST(DeckPadPackets, MoreTitlesUnderTheSameNameGrowTheCache) {
    LoopbackDeck deck;
    deck.Deliver(SHOW_TITLES, Titles({"a", "b", "c"}));
    // Put in before the cache grows, so that the last check can tell growing from starting afresh.
    deck.Deliver(SHOW_TEXT, Text(1, "first", ""));
    // Slide 5 of 3 is dropped.
    deck.Deliver(SHOW_TEXT, Text(5, "fifth", ""));
    EXPECT_EQ(deck.Deck().Cache().Find(5), nullptr);

    // With five titles the count rises from 3 to 5, and the same text packet that was dropped
    // before now finds a place.
    deck.Deliver(SHOW_TITLES, Titles({"a", "b", "c", "d", "e"}));
    deck.Deliver(SHOW_TEXT, Text(5, "fifth", ""));
    ASSERT_NE(deck.Deck().Cache().Find(5), nullptr);
    EXPECT_EQ(*deck.Deck().Cache().Find(5)->text, u"fifth");
    EXPECT_NE(deck.Deck().Cache().Find(1), nullptr);
}

TEST(DeckPadPackets, CurrentSlideIsShownFromTheCacheOrRequested) {
    // The request's flag byte follows the three display choices.
    struct Case {
        int image, text, notes;
        BYTE flags;
    };
    // Image adds 0x40, text 0x10 and notes 0x20, so all three give 0x70. With none chosen the
    // request still goes out, with flags 0.
    for (const Case& c : {Case{1, 1, 1, 0x70}, Case{1, 0, 0, 0x40}, Case{0, 1, 0, 0x10}, Case{0, 0, 1, 0x20},
                          Case{0, 0, 0, 0x00}}) {
        DeckPadSettings settings;
        settings.displayImage = c.image;
        settings.displayText = c.text;
        settings.displayNotes = c.notes;
        // A new deck for each case starts with an empty cache, so slide 3 has to be requested.
        LoopbackDeck deck(settings);
        deck.Deliver(SHOW_TITLES, Titles({"a", "b", "c"}));
        deck.Deliver(SHOW_CURRENT, Word(3));
        EXPECT_EQ(deck.Sent(), std::vector<Bytes>{GetSlides(3, c.flags)}) << int(c.flags);
        // The progress window comes up only when a picture is being waited for; text or notes
        // alone do not raise it.
        EXPECT_EQ(deck.View().progress, c.image ? std::vector<std::string>{"top"} : std::vector<std::string>{});
        // One null bitmap: the view is given no slide picture while the request is under way.
        EXPECT_EQ(deck.View().bitmaps, std::vector<std::shared_ptr<const Dib>>{nullptr});
    }

    LoopbackDeck deck;
    deck.Deliver(SHOW_TITLES, Titles({"a", "b"}));
    // Text and image arrive before the slide becomes current, so it can be shown without a
    // request. The lone \n must come out as \r\n, and the dashes follow the text directly, with no
    // line break before them.
    deck.Deliver(SHOW_TEXT, Text(2, "Line\nTwo", "notes"));
    deck.Deliver(SHOW_IMAGE, SmallImage(2));
    deck.Deliver(SHOW_CURRENT, Word(2));
    EXPECT_TRUE(deck.Sent().empty());
    EXPECT_EQ(deck.View().texts.back(), u"Line\r\nTwo------------------------------\r\nnotes");
    ASSERT_NE(deck.View().bitmaps.back(), nullptr);
    EXPECT_EQ(deck.View().bitmaps.back()->Bits()[0], 1);

    // Slide 0: the default picture, an empty box, no request.
    deck.Deliver(SHOW_CURRENT, Word(0));
    EXPECT_TRUE(deck.Sent().empty());
    EXPECT_EQ(deck.View().texts.back(), u"");
    EXPECT_EQ(deck.View().bitmaps.back(), nullptr);
}

TEST(DeckPadPackets, ImagesGoToTheirRecordAndOnlyTheCurrentOneIsShown) {
    LoopbackDeck deck;
    deck.Deliver(SHOW_TITLES, Titles({"a", "b", "c"}));
    deck.Deliver(SHOW_CURRENT, Word(1));
    deck.Sent();
    // Taken after slide 1 became current, so that later checks count only the bitmaps shown
    // because of image packets.
    const size_t shown = deck.View().bitmaps.size();

    // Slide 1 is current, so the picture for slide 2 must reach its record while the number of
    // bitmaps shown stays the same.
    deck.Deliver(SHOW_IMAGE, SmallImage(2));
    EXPECT_EQ(deck.View().bitmaps.size(), shown);
    EXPECT_NE(deck.Deck().Cache().Find(2)->bitmap, nullptr);
    // Slide 0 and slides past the count are read whole and dropped.
    deck.Deliver(SHOW_IMAGE, SmallImage(0));
    deck.Deliver(SHOW_IMAGE, SmallImage(4));
    EXPECT_EQ(deck.Deck().Cache().Find(4), nullptr);
    EXPECT_EQ(deck.View().bitmaps.size(), shown);

    // White screen goes on before the current slide's picture comes. The picture must still reach
    // the view, which index 9 proves, without switching the flag off.
    deck.Deck().OnCommand(ID_WHITE_SCREEN);
    deck.Deliver(SHOW_IMAGE, SmallImage(1, 9));
    ASSERT_EQ(deck.View().bitmaps.size(), shown + 1);
    EXPECT_EQ(deck.View().bitmaps.back()->Bits()[0], 9);
    EXPECT_TRUE(deck.Deck().WhiteScreen()) << "a new picture of the current slide stays whited out";
    EXPECT_EQ(deck.View().progress.back(), "hide");

    // Another slide clears the screen flags.
    deck.Deliver(SHOW_CURRENT, Word(2));
    EXPECT_FALSE(deck.Deck().WhiteScreen());
}

TEST(DeckPadPackets, APictureShownOutlivesItsRecord) {
    LoopbackDeck deck;
    deck.Deliver(SHOW_TITLES, Titles({"a"}));
    deck.Deliver(SHOW_IMAGE, SmallImage(1, 5));
    deck.Deliver(SHOW_CURRENT, Word(1));
    // The weak pointer watches the picture without owning it, while `held` plays a window still
    // using it. Clearing the view's list drops its own references, leaving the record and `held`.
    std::weak_ptr<const Dib> painted = deck.View().bitmaps.back();
    std::shared_ptr<const Dib> held = deck.View().bitmaps.back();
    deck.View().bitmaps.clear();
    deck.Deck().OnCommand(ID_REFRESH);
    // A new name flushes the cache and the record with it. The pixels must stay readable through
    // `held`, so the cache has to share ownership of a picture rather than lend out a bare
    // pointer.
    deck.Deliver(Packet(SHOW_NAME, Bytes{'x'}));
    EXPECT_FALSE(deck.Deck().Cache().Exists());
    ASSERT_FALSE(painted.expired());
    EXPECT_EQ(held->Bits()[0], 5);
}

TEST(DeckPadPackets, AGarbledPictureIsSaidAndLeavesNoBitmap) {
    RecordingShell shell;
    LoopbackDeck deck;
    deck.Deliver(SHOW_TITLES, Titles({"a"}));
    deck.Deliver(SHOW_CURRENT, Word(1));
    // Bytes 0 and 1 hold the slide number, so index 2 is the first byte of the bitmap header. The
    // slide number stays valid, and the packet is refused for its header alone.
    Bytes garbled = SmallImage(1);
    garbled[2] = 12;  // header size
    deck.Deliver(SHOW_IMAGE, garbled);
    ASSERT_EQ(shell.Boxes().size(), 1u);
    EXPECT_EQ(shell.Boxes()[0].text, "Garbled bitmap received");
    // The record itself exists, with an empty bitmap, which is why the result of Find is used here
    // without a null check.
    EXPECT_EQ(deck.Deck().Cache().Find(1)->bitmap, nullptr);
    // Two bytes of slide number alone: no bitmap and no message.
    deck.Deliver(SHOW_IMAGE, Word(1));
    EXPECT_EQ(shell.Boxes().size(), 1u);
}

TEST(DeckPadPackets, FixedSizePacketsAreReadAtTheAnnouncedLength) {
    LoopbackDeck deck;
    deck.Deliver(SHOW_TITLES, Titles({"a", "b", "c"}));
    // This gives slide 3 a record. A record with text alone is enough for the slide to be shown
    // without a request, which the last check of the test relies on.
    deck.Deliver(SHOW_TEXT, Text(3, "t", ""));
    // Longer than two bytes: the leading two count and the rest is not taken for a header.
    Bytes stream = Packet(SHOW_CURRENT, {3, 0, SHOW_CURRENT, 1, 0});
    // Only the first byte is the colour; 0xEE is surplus. Since this packet follows the overlong
    // one directly, it is read correctly only if all five bytes of that one were consumed.
    const Bytes pen = Packet(SHOW_PEN_COLOUR, {7, 0xEE});
    stream.insert(stream.end(), pen.begin(), pen.end());
    deck.Deliver(stream);
    EXPECT_EQ(deck.Deck().CurrentSlide(), 3);
    EXPECT_EQ(deck.Deck().PenColour(), 7);
    // Shorter ones are ignored.
    deck.Deliver(Packet(SHOW_CURRENT, {1}));
    deck.Deliver(Packet(SHOW_PEN_COLOUR, {}));
    EXPECT_EQ(deck.Deck().CurrentSlide(), 3);
    EXPECT_EQ(deck.Deck().PenColour(), 7);
    EXPECT_TRUE(deck.Sent().empty());
}

TEST(DeckPadPackets, PenColourFromThePluginSelectsWithoutAnswering) {
    LoopbackDeck deck;
    deck.Deliver(SHOW_PEN_COLOUR, {2});
    EXPECT_EQ(deck.Deck().PenColour(), 2);
    // Black has no menu item; indices past the table are no colour at all.
    deck.Deliver(SHOW_PEN_COLOUR, {6});
    // Index 6 is selected although no menu item is checked for it, so the list of checked pens
    // stays at the single entry 2.
    EXPECT_EQ(deck.Deck().PenColour(), 6);
    // 7 is accepted in the test above, so 8 is the first index to be refused. The refused ones
    // leave the former colour in place.
    deck.Deliver(SHOW_PEN_COLOUR, {8});
    deck.Deliver(SHOW_PEN_COLOUR, {0xFF});
    EXPECT_EQ(deck.Deck().PenColour(), 6);
    EXPECT_EQ(deck.View().checkedPens, std::vector<int>{2});
    EXPECT_TRUE(deck.Sent().empty());
}

TEST(DeckPadPackets, LengthsPastTheCapAreSkippedWithoutTakingThePayload) {
    LoopbackDeck deck;
    deck.Deliver(SHOW_TITLES, Titles({"a"}));
    // A text packet announcing 70000 bytes, in the extended form, then a real one.
    Bytes big = Text(1, std::string(70000 - 5, 'x'), "");
    // The slide number is valid, so the missing record can only come from the length. The packet
    // behind it shows that the whole payload was skipped: a byte too few or too many would spoil
    // its header.
    Bytes stream = Packet(SHOW_TEXT, big);
    const Bytes next = Packet(SHOW_CURRENT, Word(1));
    stream.insert(stream.end(), next.begin(), next.end());
    deck.Deliver(stream);
    EXPECT_EQ(deck.Deck().Cache().Find(1), nullptr);
    EXPECT_EQ(deck.Deck().CurrentSlide(), 1);
}

TEST(DeckPadPackets, TheTitlesViewOnlyMovesTheSelection) {
    LoopbackDeck deck;
    deck.Deliver(SHOW_TITLES, Titles({"a", "b", "c"}));
    deck.Deck().SwitchView(kTitlesView);
    deck.Deliver(SHOW_CURRENT, Word(3));
    // Slide 3 is row 2. Nothing is requested while the titles are up, but the slide is remembered,
    // and switching to the slide view sends the request then.
    EXPECT_EQ(deck.View().selectedRows, std::vector<int>{2});
    EXPECT_TRUE(deck.Sent().empty());
    deck.Deck().SwitchView(kSlideView);
    EXPECT_EQ(deck.View().views, (std::vector<int>{kTitlesView, kSlideView}));
    EXPECT_EQ(deck.Sent(), std::vector<Bytes>{GetSlides(3, 0x70)});
}

TEST(DeckPadPackets, OnePumpTakesABoundedNumberOfPackets) {
    LoopbackDeck deck;
    Bytes titles;
    // Forty titles make slides 1 to 40 valid, and the titles view keeps requests out of the way.
    for (int i = 0; i < 40; ++i) titles.insert(titles.end(), {'t', 0});
    deck.Deliver(SHOW_TITLES, titles);
    deck.Deck().SwitchView(kTitlesView);
    Bytes stream;
    for (unsigned n = 1; n <= 40; ++n) {
        const Bytes packet = Packet(SHOW_CURRENT, Word(n));
        stream.insert(stream.end(), packet.begin(), packet.end());
    }
    // Sent directly rather than through Deliver, so that exactly one pump runs before the check.
    // The nth packet names slide n, so the current slide equals the number of packets handled.
    ASSERT_TRUE(deck.Host().Send(stream));
    deck.Deck().PumpPackets();
    EXPECT_EQ(deck.Deck().CurrentSlide(), kPacketsPerTick);
    // Adds no bytes; it only lets the deck work through the packets still waiting.
    deck.Deliver({});
    EXPECT_EQ(deck.Deck().CurrentSlide(), 40);
}

// A message box runs the timer; the pump it calls must leave the next packet for later.
TEST(DeckPadPackets, ThePumpDoesNotEnterItself) {
    LoopbackDeck deck;
    struct Context {
        DeckPad* deck;
        // Stays -1 if the box never appears, which the check for 0 would catch.
        int slideInBox = -1;
    } context{&deck.Deck()};
    // The shell takes a plain function and a pointer, so the lambda captures nothing and reaches
    // its state through `self`.
    SetMessageBoxShell(
        [](void* self, HWND, const char*, const char*, UINT) {
            auto* c = static_cast<Context*>(self);
            c->deck->PumpPackets();
            c->slideInBox = c->deck->CurrentSlide();
            return IDOK;
        },
        &context);
    deck.Deliver(SHOW_TITLES, Titles({"a", "b"}));
    Bytes garbled = SmallImage(1);
    garbled[2] = 12;
    Bytes stream = Packet(SHOW_IMAGE, garbled);
    const Bytes next = Packet(SHOW_CURRENT, Word(2));
    stream.insert(stream.end(), next.begin(), next.end());
    deck.Deliver(stream);
    // Must come before the end of the test, because the shell still points at the local `context`.
    SetMessageBoxShell(nullptr, nullptr);
    // Slide 2 was already waiting behind the garbled picture, so 0 means the inner pump left it
    // alone. The outer pump takes it once the box has closed.
    EXPECT_EQ(context.slideInBox, 0);
    EXPECT_EQ(deck.Deck().CurrentSlide(), 2);
}

TEST(DeckPadPackets, TheConnectSequenceGoesOutWhenTheHostAccepts) {
    DeckPadSettings settings;
    settings.slideDisplayMode = kDisplayColour8;
    settings.slideSize = kSizeLarge;
    LoopbackDeck deck(settings);
    // The flag is cleared and WatchConnected called before the accept arrives, so that the accept
    // finds a link that is down and brings it up.
    deck.Deck().Link().connected = FALSE;
    deck.Deck().WatchConnected();
    deck.Deliver(Bytes{LINK_ACCEPTED, 0, 0});
    EXPECT_TRUE(deck.Deck().Link().connected);
    Bytes size = Word(500);
    // 375 is 256 + 119, so its low byte is 119 and its high byte 1.
    size.insert(size.end(), {BYTE(375), 1});
    EXPECT_EQ(deck.Sent(), (std::vector<Bytes>{Packet(SHOW_SET_FORMAT, {3}), Packet(SHOW_SET_SIZE, size),
                                               Packet(SHOW_SET_OPTIONS, {1}), Packet(SHOW_GET_NAME),
                                               Packet(SHOW_GET_CURRENT)}));
}
