// The launcher's packets, shared with every launcher client.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t JUMPKIT_RECORD = 0x20;   // handheld to plugin, no payload
constexpr uint8_t JUMPKIT_COMMAND = 0x21;  // both ways: a 32-bit little-endian menu command
constexpr uint8_t JUMPKIT_STOP = 0x22;     // handheld to plugin, no payload
constexpr uint8_t JUMPKIT_QUERY = 0x23;    // handheld to plugin, no payload
constexpr uint8_t JUMPKIT_APP = 0x24;      // both ways: a program's path and its NUL
