// The chat packets, shared with every chat client.
#pragma once

#include "runtime.h"

constexpr BYTE CHAT_USER_JOINED = 33;
constexpr BYTE CHAT_USER_LEFT = 34;
constexpr BYTE CHAT_TO_ALL = 35;  // '#'
constexpr BYTE CHAT_TO_ONE = 36;  // '$'
// A name travels behind a one-byte length.
constexpr size_t CHAT_MAX_NAME = 255;
