// The pointer and key commands, shared by the remote-control plugins and the handheld clients.
#pragma once

#include <cstdint>

constexpr uint8_t WAND_MOVE = 0x21;         // dx, dy: signed bytes
constexpr uint8_t WAND_LEFT_DOWN = 0x22;    // toggles the held button
constexpr uint8_t WAND_LEFT_UP = 0x23;
constexpr uint8_t WAND_RIGHT_DOWN = 0x24;
constexpr uint8_t WAND_RIGHT_UP = 0x25;
constexpr uint8_t WAND_CHAR = 0x26;         // one ANSI character
constexpr uint8_t WAND_ALT_DOWN = 0x27;
constexpr uint8_t WAND_ALT_UP = 0x28;
constexpr uint8_t WAND_CTRL_DOWN = 0x29;
constexpr uint8_t WAND_CTRL_UP = 0x2A;
// Single keys pressed and released.
constexpr uint8_t WAND_KEY_ESCAPE = 0x37;
constexpr uint8_t WAND_KEY_INSERT = 0x38;
constexpr uint8_t WAND_KEY_DELETE = 0x39;
constexpr uint8_t WAND_KEY_F1 = 0x3A;       // to F12 at 0x45
constexpr uint8_t WAND_KEY_F12 = 0x45;
constexpr uint8_t WAND_KEY_HOME = 0x46;
constexpr uint8_t WAND_KEY_PAGE_UP = 0x47;
constexpr uint8_t WAND_KEY_PAGE_DOWN = 0x48;
constexpr uint8_t WAND_KEY_END = 0x49;
constexpr uint8_t WAND_KEY_UP = 0x4A;
constexpr uint8_t WAND_KEY_DOWN = 0x4B;
constexpr uint8_t WAND_KEY_LEFT = 0x4C;
constexpr uint8_t WAND_KEY_RIGHT = 0x4D;
constexpr uint8_t WAND_SHIFT_DOWN = 0x4E;
constexpr uint8_t WAND_SHIFT_UP = 0x4F;
constexpr uint8_t WAND_CAPS_LOCK = 0x50;
constexpr uint8_t WAND_KEY_PRINT_SCREEN = 0x51;
constexpr uint8_t WAND_KEY_PAUSE = 0x52;
constexpr uint8_t WAND_KEY_BREAK = 0x53;
constexpr uint8_t WAND_MOVE_TO = 0x56;      // x, y: 16-bit, 0..65535 across the screen
constexpr uint8_t WAND_MIDDLE_DOWN = 0x59;
constexpr uint8_t WAND_MIDDLE_UP = 0x5A;
