// Titles, slide text and notes as the handheld gets them: the flattening, the code page and the
// payloads that must never pass the 16-bit length.
#include <gtest/gtest.h>

#include "deck_text.h"

namespace {

Shape Text(std::vector<Paragraph> paragraphs) { return Shape{std::move(paragraphs), {}}; }
Shape Group(std::vector<Shape> members) { return Shape{{}, std::move(members)}; }

TEST(DeckTextTest, FlattenLineBreaks) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"Quarterly\vResults", "Quarterly Results"},
        {"a\rb", "a b"},
        {"\vlead", "lead"},
        {"trail\v", "trail"},
        {"two\v\vbreaks", "two  breaks"},
        {"keeps\nline feeds", "keeps\nline feeds"},
        {"", ""},
        {"\v", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(FlattenLineBreaks(c.in), c.out) << c.in;
}

TEST(DeckTextTest, Windows1252) {
    struct Case {
        std::string utf8, ansi;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xE9"},                      // é
        {"\xE2\x82\xAC 5", "\x80 5"},                    // the euro sign
        {"\xE2\x80\x9Cq\xE2\x80\x9D", "\x93q\x94"},      // curly quotes
        {"\xE2\x80\xA2 dot", "\x95 dot"},                // the bullet
        {"\xE2\x80\x93", "\x96"},                        // en dash
        {"\xE6\x97\xA5\xE6\x9C\xAC", "??"},              // Japanese: nothing in the code page
        {"\xF0\x9F\x98\x80!", "?!"},                     // outside the basic plane
        {"\xC2\x81", "?"},                               // a C1 control the code page lacks
        {"bad \xFF byte", "bad ? byte"},                 // not UTF-8
        {"cut \xE2\x82", "cut ??"},                      // a sequence cut short
        {"\xC0\xAF", "??"},                              // an overlong form
        {"\xED\xA0\x80", "???"},                         // a surrogate
        {std::string("nul\0in", 6), "nul?in"},           // a NUL would end the string early
    };
    for (const Case& c : cases) EXPECT_EQ(ToWindows1252(c.utf8), c.ansi) << c.utf8;
}

TEST(DeckTextTest, ShapesText) {
    struct Case {
        const char* name;
        std::vector<Shape> shapes;
        std::string text;
    };
    const Case cases[] = {
        {"levels and bullets",
         {Text({{"Agenda", 1, false}, {"Budget", 1, true}, {"Travel", 2, true}})},
         "Agenda\n\x95" "Budget\n  \x95Travel\n"},
        {"deeper levels indent two spaces a level", {Text({{"Deep", 4, false}})}, "      Deep\n"},
        {"a paragraph of spaces is left out", {Text({{"one"}, {"   "}, {""}, {"two"}})}, "one\ntwo\n"},
        {"trailing white space goes, leading stays", {Text({{"  x \t\r\n"}})}, "  x\n"},
        {"a manual line break inside a paragraph", {Text({{"Quarterly\vResults"}})}, "Quarterly Results\n"},
        {"a group: the first box's lines, then the second's",
         {Group({Text({{"first"}, {"box"}}), Text({{"second"}})})},
         "first\nbox\nsecond\n"},
        {"a nested group and shapes after it",
         {Group({Group({Text({{"inner"}})}), Text({{"outer"}})}), Text({{"last"}})},
         "inner\nouter\nlast\n"},
        {"no text at all", {Shape{}, Group({})}, ""},
        {"the code page", {Text({{"\xE2\x80\x9CNa\xC3\xAFve\xE2\x80\x9D", 1, true}})}, "\x95\x93Na\xEFve\x94\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(ShapesText(c.shapes), c.text) << c.name;
}

TEST(DeckTextTest, ListedTitle) {
    EXPECT_EQ(ListedTitle("Quarterly\vResults", 1), "Quarterly Results");
    EXPECT_EQ(ListedTitle(std::nullopt, 7), "Slide 7");
    EXPECT_EQ(ListedTitle("", 3), "");
    EXPECT_EQ(ListedTitle("\xC3\x9C" "bersicht", 2), "\xDC" "bersicht");
}

TEST(DeckTextTest, PayloadsStayWithinTheShortLength) {
    // SHOW_TEXT for slide 3 with "Hi" and no notes.
    EXPECT_EQ(TextPayload(3, "Hi", ""), (std::vector<uint8_t>{3, 0, 'H', 'i', 0, 0}));
    EXPECT_EQ(TitlesPayload({}), std::vector<uint8_t>{});
    EXPECT_EQ(TitlesPayload({"A", "", "BC"}), (std::vector<uint8_t>{'A', 0, 0, 'B', 'C', 0}));

    // Notes are cut first, then the text; never more than 65534 bytes.
    const std::string big(70000, 'n');
    std::vector<uint8_t> p = TextPayload(1, "text", big);
    EXPECT_EQ(p.size(), kMaxShortPayload);
    EXPECT_EQ(p[2 + 4], 0);
    EXPECT_EQ(p.back(), 0);
    p = TextPayload(1, big, "notes");
    EXPECT_EQ(p.size(), kMaxShortPayload);
    EXPECT_EQ(p[p.size() - 2], 0);  // the text fills the room; the notes are empty

    // Titles are cut after the last whole one that fits.
    std::vector<std::string> titles(3, std::string(30000, 't'));
    p = TitlesPayload(titles);
    EXPECT_EQ(p.size(), 2u * 30001);
    EXPECT_EQ(NamePayload(std::string(70000, 'x')).size(), kMaxShortPayload);
}

}  // namespace
