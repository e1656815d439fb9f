/*
 * Turns UTF-8 slide text into the single-byte strings and length-limited payloads sent to the
 * handheld. Shape text is converted paragraph by paragraph, gathered through nested groups and
 * flattened once at the end, while titles are converted and flattened one at a time. The payload
 * builders expect text that is already converted, so they can count and cut bytes without
 * splitting a character.
 */
#include "deck_text.h"

#include <algorithm>
#include <cstdio>

namespace {

// Windows-1252 bytes 0x80 to 0x9F by their Unicode code points; 0 where the byte is unused.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

char Windows1252Of(char32_t c) {
    // A NUL would end the string early on the handheld.
    if (c == 0) return '?';
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
    // Unused entries are 0 and cannot match, since NUL has already returned. The euro sign 0x20AC
    // is entry 0 and gives byte 0x80; U+0085 is in no entry and gives "?".
    for (int i = 0; i < 32; ++i)
        if (kHighControls[i] == c) return static_cast<char>(0x80 + i);
    return '?';
}

// The next code point of `text` from `at`, which moves past it; U+FFFD for a malformed sequence
// (one byte is taken, so the next may start a good one).
char32_t NextCodePoint(std::string_view text, size_t& at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    // Continuation bytes and the leads 0xC0 and 0xC1, which could only begin overlong forms, get
    // length 0.
    int length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    if (lead >= 0xF5) length = 0;
    if (length == 0 || at + length > text.size()) {
        ++at;
        return 0xFFFD;
    }
    // The shift leaves just the lead's payload bits. For E2 82 AC the length is 3 and the mask
    // 0x0F: 2, then 0x82, then 0x20AC.
    char32_t c = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80) {
            ++at;
            return 0xFFFD;
        }
        c = c << 6 | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are not characters.
    const char32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        ++at;
        return 0xFFFD;
    }
    at += length;
    return c;
}

bool IsTrailingSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

void AppendParagraphs(const Shape& shape, std::string& target) {
    for (const Paragraph& paragraph : shape.paragraphs) {
        // Trimming after conversion also removes a line break at the paragraph's end, which
        // flattening would otherwise turn into a space.
        std::string text = ToWindows1252(paragraph.text);
        while (!text.empty() && IsTrailingSpace(text.back())) text.pop_back();
        if (text.empty()) continue;
        // Level 3 is indented four spaces; the cap keeps a huge level to 64.
        if (paragraph.level >= 2) target.append(2 * static_cast<size_t>(std::min(paragraph.level - 1, 32)), ' ');
        if (paragraph.bulletVisible) target += kBullet;
        target += text;
        target += '\n';
    }
}

// Low byte first, so 258 goes out as 02 01; bits above the sixteenth are lost.
void Put16(std::vector<uint8_t>& out, int value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

}  // namespace

std::string ToWindows1252(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t at = 0; at < utf8.size();) out += Windows1252Of(NextCodePoint(utf8, at));
    return out;
}

std::string FlattenLineBreaks(std::string_view text) {
    std::string result;
    std::string_view rest = text;
    while (!rest.empty()) {
        const size_t cut = rest.find_first_of("\r\v");
        const std::string_view piece = rest.substr(0, cut);
        // No space is added while the result is empty, so leading breaks vanish. "a\r\vb" yields
        // the pieces a, empty and b, hence two spaces. Line feeds stay, as they end paragraphs.
        if (!result.empty()) result += ' ';
        result += piece;
        if (cut == std::string_view::npos) break;
        rest = rest.substr(cut + 1);
    }
    return result;
}

void AppendShapeText(const Shape& shape, std::string& target) {
    AppendParagraphs(shape, target);
    for (const Shape& member : shape.members) AppendShapeText(member, target);
}

std::string ShapesText(const std::vector<Shape>& shapes) {
    std::string text;
    for (const Shape& shape : shapes) AppendShapeText(shape, text);
    return FlattenLineBreaks(text);
}

std::string ListedTitle(const std::optional<std::string>& title, int slideNumber) {
    // Only a missing title gets the fallback; one that is present but empty stays empty.
    if (!title) {
        char fallback[32];
        std::snprintf(fallback, sizeof fallback, "Slide %d", slideNumber);
        return fallback;
    }
    return FlattenLineBreaks(ToWindows1252(*title));
}

std::vector<uint8_t> TitlesPayload(const std::vector<std::string>& titles) {
    std::vector<uint8_t> out;
    for (const std::string& title : titles) {
        // Stopping here, instead of skipping a long title, keeps every title sent at its position
        // in the list.
        if (out.size() + title.size() + 1 > kMaxShortPayload) break;
        out.insert(out.end(), title.begin(), title.end());
        out.push_back(0);
    }
    return out;
}

std::vector<uint8_t> TextPayload(int slideNumber, std::string_view text, std::string_view notes) {
    // The 4 bytes set aside are the slide number and two NULs. Text is cut first, so the
    // subtraction below cannot wrap: 65000 bytes of text leave 530 for notes.
    constexpr size_t kRoom = kMaxShortPayload - 4;
    text = text.substr(0, kRoom);
    notes = notes.substr(0, kRoom - text.size());
    std::vector<uint8_t> out;
    out.reserve(4 + text.size() + notes.size());
    Put16(out, slideNumber);
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
    out.insert(out.end(), notes.begin(), notes.end());
    out.push_back(0);
    return out;
}

std::vector<uint8_t> NamePayload(std::string_view name) {
    // No NUL is added, so the payload's length alone marks the name's end.
    name = name.substr(0, kMaxShortPayload);
    return std::vector<uint8_t>(name.begin(), name.end());
}
