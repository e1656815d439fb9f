// What the slide-show plugin sends as text: titles, and a slide's text and notes. 8-bit strings in
// the host's code page (Windows-1252), made into UTF-16 with CR LF line ends for the controls.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// One Windows-1252 byte as UTF-16; the five bytes the code page leaves undefined pass through.
char16_t AnsiToUtf16(uint8_t byte);
std::u16string AnsiToUtf16(std::span<const uint8_t> bytes);
// Every LF becomes CR LF.
std::u16string ExpandLineEnds(const std::u16string& text);

// The titles of slides 1..N: zero-terminated strings one after another; the last may end with
// the payload instead.
std::vector<std::u16string> ParseTitles(std::span<const uint8_t> payload);

struct SlideText {
    unsigned slide = 0;
    std::u16string text;   // CR LF line ends
    std::u16string notes;
};
// Slide number, text, zero, notes, zero. None when the slide number is not all there.
std::optional<SlideText> ParseSlideText(std::span<const uint8_t> payload);

// The notes box's text: the text, the notes, or both around a line of 30 hyphens.
std::u16string ComposeSlideText(const std::u16string* text, const std::u16string* notes, bool displayText,
                                bool displayNotes);
