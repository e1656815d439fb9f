// Slide titles, slide text and notes as the handheld gets them: flattened into 8-bit strings in
// the PC's code page (Windows-1252), and the payloads that carry them, never past the 16-bit length.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "presentation.h"

// The most a payload with a 16-bit length may hold: 65535 announces the extended length.
constexpr size_t kMaxShortPayload = 65534;
// The visible bullet of the Western code page.
constexpr char kBullet = '\x95';

// UTF-8 to Windows-1252; a character it cannot hold, or a byte that is not UTF-8, becomes "?".
std::string ToWindows1252(std::string_view utf8);

// Every carriage return and vertical tab (a manual line break) cut out and the pieces joined
// with single spaces: one at either end is dropped, two in a row give two spaces.
std::string FlattenLineBreaks(std::string_view text);

// A shape's paragraphs, one line each (indented two spaces a level below the first, the bullet
// when visible, trailing white space dropped, empty paragraphs left out), then a group's members.
void AppendShapeText(const Shape& shape, std::string& target);
// A slide's (or its notes page's) shapes as one flattened text.
std::string ShapesText(const std::vector<Shape>& shapes);

// The title as listed: flattened, or "Slide n" when the slide has none.
std::string ListedTitle(const std::optional<std::string>& title, int slideNumber);

// SHOW_TITLES: each title and a NUL, cut after the last whole title that fits.
std::vector<uint8_t> TitlesPayload(const std::vector<std::string>& titles);
// SHOW_TEXT: slide number, text and NUL, notes and NUL; the notes are cut first, then the text.
std::vector<uint8_t> TextPayload(int slideNumber, std::string_view text, std::string_view notes);
// SHOW_NAME: the name's bytes, cut to fit.
std::vector<uint8_t> NamePayload(std::string_view name);
