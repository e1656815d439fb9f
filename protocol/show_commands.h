// The slide-show commands between DeckServe and its handheld clients, and the pen colours both
// sides index the same way. Numbers on the wire are 16-bit little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// ---- from the handheld ----
constexpr uint8_t SHOW_START = 0x5F;
constexpr uint8_t SHOW_END = 0x60;
constexpr uint8_t SHOW_GOTO = 0x61;          // slide number
constexpr uint8_t SHOW_PEN_COLOUR = 0x62;    // colour index (1 byte); also sent to a joining user
constexpr uint8_t SHOW_GET_TITLES = 0x63;
constexpr uint8_t SHOW_GET_SLIDES = 0x64;    // first, last, what-flags (1 byte)
constexpr uint8_t SHOW_GET_NAME = 0x65;
constexpr uint8_t SHOW_GET_CURRENT = 0x66;
constexpr uint8_t SHOW_SET_OPTIONS = 0x67;   // option byte
constexpr uint8_t SHOW_SET_FORMAT = 0x6B;    // SlideFormat byte
constexpr uint8_t SHOW_ZOOM = 0x6C;          // x, y, width, height
constexpr uint8_t SHOW_SET_SIZE = 0x6D;      // width, height
constexpr uint8_t SHOW_START_HERE = 0x6F;
constexpr uint8_t SHOW_PEN_DOWN = 0x70;
constexpr uint8_t SHOW_PEN_UP = 0x71;
constexpr uint8_t SHOW_NEXT = 0x72;
constexpr uint8_t SHOW_PREVIOUS = 0x73;
constexpr uint8_t SHOW_TO_FRONT = 0x74;

// ---- to the handheld ----
constexpr uint8_t SHOW_NAME = 0x5D;          // the presentation's name, no NUL; empty when none
constexpr uint8_t SHOW_CURRENT = 0x5E;       // current slide number, 0 when none
constexpr uint8_t SHOW_TITLES = 0x68;        // each title followed by a NUL
constexpr uint8_t SHOW_TEXT = 0x69;          // slide number, text NUL, notes NUL
constexpr uint8_t SHOW_IMAGE = 0x6A;         // slide number, then the slide image
constexpr uint8_t SHOW_ZOOM_IMAGE = 0x6E;    // as SHOW_IMAGE, answering SHOW_ZOOM

// ---- option byte and what-flags ----
constexpr uint8_t SHOW_OPTION_TITLES = 0x01;   // titles whenever the presentation changes
constexpr uint8_t SHOW_OPTION_CURRENT = 0x02;  // the current slide whenever it changes
constexpr uint8_t SHOW_WANT_TEXT = 0x10;
constexpr uint8_t SHOW_WANT_NOTES = 0x20;
constexpr uint8_t SHOW_WANT_IMAGE = 0x40;

// ---- SlideFormat: bits 0 to 3 depth code, bit 4 Palm layout ----
constexpr uint8_t SLIDE_DEPTH_BLACK_WHITE = 0;
constexpr uint8_t SLIDE_DEPTH_FOUR_GREYS = 1;
constexpr uint8_t SLIDE_DEPTH_16_COLOURS = 2;
constexpr uint8_t SLIDE_DEPTH_256_COLOURS = 3;
constexpr uint8_t SLIDE_FORMAT_DEPTH_MASK = 0x0F;
constexpr uint8_t SLIDE_FORMAT_PALM = 0x10;
// This byte exactly (no handheld sends it) selects full-colour JPEG pictures, up to 4096 pixels
// each way. SHOW_IMAGE then carries, after the slide number: width u16, height u16, byte count
// u32, then that many bytes of a baseline JPEG of exactly width x height.
constexpr uint8_t SLIDE_FORMAT_JPEG = 0x20;
constexpr size_t SLIDE_JPEG_HEADER_SIZE = 8;

// The compression field of a four-grey picture, packed two bits a pixel into a 4-bit bitmap's rows.
constexpr uint32_t SHOW_COMPRESSION_TWO_BIT = 20;

constexpr int SHOW_PEN_COLOURS = 8;
// Pen colours as COLORREF (0x00BBGGRR): green, red, blue, cyan, magenta, yellow, black, white.
inline constexpr std::array<uint32_t, SHOW_PEN_COLOURS> PenColourTable{
    0x0000FF00, 0x000000FF, 0x00FF0000, 0x00FFFF00, 0x00FF00FF, 0x0000FFFF, 0x00000000, 0x00FFFFFF,
};
