// PacketBlocks: a whole packet in a fixed global memory block, as the host and its plugin
// threads pass packets to each other, and the thread messages that carry them.
#pragma once

#include <cstdint>

#include "packet.h"
#include "runtime.h"

// ---- thread messages between the host and plugin threads ----
constexpr UINT PM_USER_JOINED = 5266;
constexpr UINT PM_USER_LEFT = 5267;
constexpr UINT PM_PACKET_FROM_USER = 5268;
constexpr UINT PM_PACKET_TO_USER = 5269;
constexpr UINT PM_ABOUT = 5272;
constexpr UINT PM_PREFERENCES = 5273;

// A block holding the header for `payloadLength`; the payload is left for the caller. Null on failure.
BYTE* PacketAlloc(BYTE command, uint32_t payloadLength);
BYTE* PacketMake(BYTE command, const void* payload, uint32_t payloadLength);
BYTE* PacketCopy(const BYTE* packet);
void PacketFree(BYTE* packet);

// Posts a message that carries a PacketBlock. If the post fails the receiver will never free
// the block, so the sender does. Returns the post's result.
BOOL PostPacket(DWORD threadId, UINT message, WPARAM wParam, BYTE* packet);
