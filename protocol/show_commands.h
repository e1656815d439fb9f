// The slide-show commands between the handheld presenter and the slide-show plugin.
#pragma once

#include <cstdint>

// Handheld to plugin.
constexpr uint8_t SHOW_START = 0x5F;
constexpr uint8_t SHOW_END = 0x60;
constexpr uint8_t SHOW_GOTO = 0x61;          // slide number: 16-bit
constexpr uint8_t SHOW_PEN_COLOUR = 0x62;    // colour index: 1 byte (both ways)
constexpr uint8_t SHOW_GET_TITLES = 0x63;
constexpr uint8_t SHOW_GET_SLIDES = 0x64;    // first, last: 16-bit; what-flags: 1 byte
constexpr uint8_t SHOW_GET_NAME = 0x65;
constexpr uint8_t SHOW_GET_CURRENT = 0x66;
constexpr uint8_t SHOW_SET_OPTIONS = 0x67;   // option byte
constexpr uint8_t SHOW_SET_FORMAT = 0x6B;    // format byte
constexpr uint8_t SHOW_ZOOM = 0x6C;          // x, y, width, height: 16-bit
constexpr uint8_t SHOW_SET_SIZE = 0x6D;      // width, height: 16-bit
constexpr uint8_t SHOW_START_HERE = 0x6F;
constexpr uint8_t SHOW_PEN_DOWN = 0x70;
constexpr uint8_t SHOW_PEN_UP = 0x71;
constexpr uint8_t SHOW_NEXT = 0x72;
constexpr uint8_t SHOW_PREVIOUS = 0x73;
constexpr uint8_t SHOW_TO_FRONT = 0x74;

// Plugin to handheld.
constexpr uint8_t SHOW_NAME = 0x5D;          // the name's bytes, no terminator
constexpr uint8_t SHOW_CURRENT = 0x5E;       // slide number: 16-bit, 0 = none
constexpr uint8_t SHOW_TITLES = 0x68;        // each title and a zero byte
constexpr uint8_t SHOW_TEXT = 0x69;          // slide number, text, 0, notes, 0
constexpr uint8_t SHOW_IMAGE = 0x6A;         // slide number, bitmap header, palette, pixels
constexpr uint8_t SHOW_ZOOM_IMAGE = 0x6E;    // as SHOW_IMAGE

// Option byte and what-flags.
constexpr uint8_t SHOW_OPTION_TITLES = 0x01;
constexpr uint8_t SHOW_OPTION_CURRENT = 0x02;
constexpr uint8_t SHOW_WANT_TEXT = 0x10;
constexpr uint8_t SHOW_WANT_NOTES = 0x20;
constexpr uint8_t SHOW_WANT_IMAGE = 0x40;

// The compression marker of pictures sent two bits per pixel.
constexpr uint32_t SHOW_COMPRESSION_TWO_BIT = 20;

constexpr int SHOW_PEN_COLOURS = 8;
// COLORREF values (0x00BBGGRR) by pen colour index.
constexpr uint32_t PenColourTable[SHOW_PEN_COLOURS] = {
    0x0000FF00, 0x000000FF, 0x00FF0000, 0x00FFFF00, 0x00FF00FF, 0x0000FFFF, 0x00000000, 0x00FFFFFF,
};
