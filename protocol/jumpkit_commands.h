// The launcher's packets, shared with every launcher client.
#pragma once

#include "runtime.h"

constexpr BYTE JUMPKIT_RECORD = 0x20;   // handheld to plugin, no payload
constexpr BYTE JUMPKIT_COMMAND = 0x21;  // both ways: a 32-bit little-endian menu command
constexpr BYTE JUMPKIT_STOP = 0x22;     // handheld to plugin, no payload
constexpr BYTE JUMPKIT_QUERY = 0x23;    // handheld to plugin, no payload
constexpr BYTE JUMPKIT_APP = 0x24;      // both ways: a program's path and its NUL

// Posted to the launcher's thread when a recorded window dispatches a menu command:
// wParam = that window, lParam = the command. The launcher's own; the host's message of the
// same number is another.
constexpr UINT JM_COMMAND_SEEN = 5366;
