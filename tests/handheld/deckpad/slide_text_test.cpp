// Titles and slide text as the plugin sends them, and the notes box's text made from them.
#include <gtest/gtest.h>

#include "deck_test_support.h"
#include "slide_text.h"

TEST(SlideText, TitlesAreZeroTerminatedAndTheLastMayEndWithThePayload) {
    // Two zeros in a row make an empty title and are not merged. The last title has no zero but
    // still counts, and its byte 0x80 is the euro sign in Windows-1252.
    const Bytes payload = {'O', 'n', 'e', 0, 0, 'T', 'h', 'r', 0x80, 'e'};
    const std::vector<std::u16string> titles = ParseTitles(payload);
    EXPECT_EQ(titles, (std::vector<std::u16string>{u"One", u"", u"Thr\u20ACe"}));
    // An empty payload gives no titles at all, not one empty title.
    EXPECT_TRUE(ParseTitles({}).empty());
}

TEST(SlideText, TextAndNotesGetCrLfLineEnds) {
    struct Case {
        Bytes payload;
        std::optional<SlideText> expected;
    };
    // The slide number is two bytes, low byte first, so 1, 1 is 1 + 256 = 257. A payload that
    // stops before a zero keeps what it has, as "cut" does with empty notes. A single byte cannot
    // hold the number and gives no result.
    const Case cases[] = {
        {{5, 0, 'a', '\n', 'b', 0, 'n', 0}, SlideText{5, u"a\r\nb", u"n"}},
        {{1, 1, 0, 0}, SlideText{257, u"", u""}},
        {{2, 0, 'c', 'u', 't'}, SlideText{2, u"cut", u""}},
        {{3, 0, 0, 0xE9, '\n'}, SlideText{3, u"", u"\u00E9\r\n"}},
        {{7}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<SlideText> got = ParseSlideText(c.payload);
        // Has to stop the test on a mismatch, because the lines below look into both values.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (!got) continue;
        EXPECT_EQ(got->slide, c.expected->slide);
        EXPECT_EQ(got->text, c.expected->text);
        EXPECT_EQ(got->notes, c.expected->notes);
    }
}

TEST(SlideText, NotesBoxShowsWhatTheDisplayChoicesAllow) {
    // The text already ends its line, so the ruled line can follow it directly in the first case.
    const std::u16string text = u"Title\r\n", notes = u"Say hello";
    const std::u16string empty;
    struct Case {
        // Pointers, so that a row can also pass null for a slide whose text is not there; that
        // gives an empty box.
        const std::u16string* text;
        const std::u16string* notes;
        bool showText, showNotes;
        std::u16string expected;
    };
    // The ruled line appears only when both parts are shown and not empty. With empty text the
    // notes stand alone, although both choices are on.
    const Case cases[] = {
        {&text, &notes, true, true, u"Title\r\n------------------------------\r\nSay hello"},
        {&text, &notes, false, true, u"Say hello"},
        {&text, &notes, true, false, u"Title\r\n"},
        {&text, &notes, false, false, u""},
        {&empty, &notes, true, true, u"Say hello"},
        {nullptr, nullptr, true, true, u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComposeSlideText(c.text, c.notes, c.showText, c.showNotes), c.expected);
}
