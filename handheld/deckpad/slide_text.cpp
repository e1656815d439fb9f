/*
 * Turns the zero-terminated byte strings of a payload into UTF-16 and joins a slide's text and
 * notes for display. Both parsers step through the payload with NextString, which advances their
 * offset, and convert each piece with AnsiToUtf16; slide text and notes also get their line ends
 * expanded, titles do not.
 */
#include "slide_text.h"

#include <algorithm>

namespace {

// 0x80..0x9F of Windows-1252; 0 marks the bytes it leaves undefined.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The string from `from` to its zero byte or the end; `from` moves past the zero.
std::span<const uint8_t> NextString(std::span<const uint8_t> bytes, size_t& from) {
    const auto begin = bytes.begin() + std::ptrdiff_t(from);
    const auto end = std::find(begin, bytes.end(), uint8_t{0});
    const size_t length = size_t(end - begin);
    std::span<const uint8_t> result = bytes.subspan(from, length);
    // Without a zero byte the offset lands exactly on the payload's end, which is what stops
    // ParseTitles.
    from += length + (end == bytes.end() ? 0 : 1);
    return result;
}

}  // namespace

char16_t AnsiToUtf16(uint8_t byte) {
    if (byte < 0x80 || byte >= 0xA0) return char16_t(byte);
    const char16_t mapped = kHighControls[byte - 0x80];
    // An undefined byte keeps its own number, so 0x81 becomes U+0081 while 0x80 becomes U+20AC.
    return mapped ? mapped : char16_t(byte);
}

std::u16string AnsiToUtf16(std::span<const uint8_t> bytes) {
    std::u16string text;
    text.reserve(bytes.size());
    for (uint8_t byte : bytes) text.push_back(AnsiToUtf16(byte));
    return text;
}

std::u16string ExpandLineEnds(const std::u16string& text) {
    std::u16string result;
    result.reserve(text.size() + text.size() / 16);
    for (char16_t c : text) {
        if (c == u'\n') result.push_back(u'\r');
        result.push_back(c);
    }
    return result;
}

// An empty string still yields a title, which keeps later titles at their positions: "A", 0, 0,
// "B" gives three entries. A zero byte at the very end adds none.
std::vector<std::u16string> ParseTitles(std::span<const uint8_t> payload) {
    std::vector<std::u16string> titles;
    size_t from = 0;
    while (from < payload.size()) titles.push_back(AnsiToUtf16(NextString(payload, from)));
    return titles;
}

std::optional<SlideText> ParseSlideText(std::span<const uint8_t> payload) {
    if (payload.size() < 2) return std::nullopt;
    SlideText result;
    // Low byte first: 02 01 is slide 258.
    result.slide = unsigned(payload[0]) | unsigned(payload[1]) << 8;
    size_t from = 2;
    result.text = ExpandLineEnds(AnsiToUtf16(NextString(payload, from)));
    // Notes stay unset when nothing follows the text's zero byte. One further zero byte sets them
    // to an empty string.
    if (from < payload.size()) result.notes = ExpandLineEnds(AnsiToUtf16(NextString(payload, from)));
    return result;
}

std::u16string ComposeSlideText(const std::u16string* text, const std::u16string* notes, bool displayText,
                                bool displayNotes) {
    // Null and empty count the same here, so the dashed line appears only between two parts that
    // both have something to show.
    const bool t = displayText && text && !text->empty();
    const bool n = displayNotes && notes && !notes->empty();
    if (t && n) return *text + u"------------------------------\r\n" + *notes;
    if (t) return *text;
    if (n) return *notes;
    return {};
}
