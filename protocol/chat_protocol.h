// The chat packets, shared with every chat client.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t CHAT_USER_JOINED = 33;
constexpr uint8_t CHAT_USER_LEFT = 34;
constexpr uint8_t CHAT_TO_ALL = 35;  // '#'
constexpr uint8_t CHAT_TO_ONE = 36;  // '$'
// A name travels behind a one-byte length.
constexpr size_t CHAT_MAX_NAME = 255;
