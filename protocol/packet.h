// The packet every link carries, the PacketBlock that carries it between threads, and the
// numbers that the host, its plugins and the handhelds share. One definition for every side.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime.h"

// ---- packet layout ----
constexpr size_t PACKET_HEADER_SIZE = 3;
constexpr size_t PACKET_EXTENDED_HEADER_SIZE = 7;
constexpr uint16_t PACKET_ESCAPE_LENGTH = 65535;
// A byte 0x08 where a command is expected is dropped and the next byte taken instead.
constexpr BYTE PACKET_ESCAPE_COMMAND = 0x08;
// The largest payload a link accepts from a remote; longer packets are skipped unread.
constexpr uint32_t PACKET_PAYLOAD_CAP = 16u * 1024u * 1024u;

// ---- link commands, answered by the host itself ----
constexpr BYTE LINK_READY = 1;
constexpr BYTE LINK_CONNECT = 2;
constexpr BYTE LINK_ACCEPTED = 3;
constexpr BYTE LINK_NO_PLUGIN = 4;
constexpr BYTE LINK_PING = 5;
constexpr BYTE LINK_NOOP = 6;

// ---- network plugin commands ----
constexpr BYTE NP_USER_JOINED = 9;
constexpr BYTE NP_USER_LEFT = 10;
constexpr BYTE NP_PLUGIN_NAME = 12;
// User ids on a network plugin connection.
constexpr BYTE NP_ALL_USERS = 0;
constexpr BYTE NP_NO_USER = 255;
constexpr DWORD NO_USER_ID = 255;

// ---- thread messages between the host and plugin threads ----
constexpr UINT PM_USER_JOINED = 5266;
constexpr UINT PM_USER_LEFT = 5267;
constexpr UINT PM_PACKET_FROM_USER = 5268;
constexpr UINT PM_PACKET_TO_USER = 5269;
constexpr UINT PM_ABOUT = 5272;
constexpr UINT PM_PREFERENCES = 5273;

// ---- messages to the host's main window ----
constexpr UINT WM_HOST_TRAY = 1025;
constexpr UINT WM_HOST_CONNECT = 1026;
constexpr UINT WM_HOST_PLUGIN_TABLE = 5274;
constexpr UINT WM_HOST_HOTSYNC_SEEN = 5366;
constexpr UINT WM_HOST_HOTSYNC_DONE = 5367;
// Sent by a COM port's thread during a handheld file install: wParam an OpenFilesRequest*.
constexpr UINT WM_HOST_OPEN_FILES = 5368;
// Posted by a handheld's TCP link when its connection has ended: wParam the user id, lParam the
// link's serial number.
constexpr UINT WM_HOST_LINK_ENDED = 5276;

// ---- the three header bytes that a HotSync attempt puts on the line ----
constexpr bool IsHotSyncByte(BYTE b) { return b == 0x00 || b == 0xE0; }
constexpr bool IsHotSyncHeader(const BYTE header[3]) {
    return IsHotSyncByte(header[0]) && IsHotSyncByte(header[1]) && IsHotSyncByte(header[2]);
}

// ---- PacketBlock: a whole packet in a fixed global memory block ----
// The header of a packet with this payload length: 3 bytes, or 7 for the extended form.
constexpr size_t PacketHeaderSizeFor(uint32_t payloadLength) {
    return payloadLength >= PACKET_ESCAPE_LENGTH ? PACKET_EXTENDED_HEADER_SIZE : PACKET_HEADER_SIZE;
}
// Writes the header for `payloadLength` and returns its size.
size_t WritePacketHeader(BYTE* out, BYTE command, uint32_t payloadLength);

BYTE PacketCommand(const BYTE* packet);
// The 16-bit length field as it stands (65535 for an extended packet).
uint16_t PacketShortLength(const BYTE* packet);
uint32_t PacketPayloadLength(const BYTE* packet);
size_t PacketHeaderSize(const BYTE* packet);
size_t PacketTotalSize(const BYTE* packet);
BYTE* PacketPayload(BYTE* packet);
const BYTE* PacketPayload(const BYTE* packet);

// A block holding the header for `payloadLength`; the payload is left for the caller. Null on failure.
BYTE* PacketAlloc(BYTE command, uint32_t payloadLength);
BYTE* PacketMake(BYTE command, const void* payload, uint32_t payloadLength);
BYTE* PacketCopy(const BYTE* packet);
void PacketFree(BYTE* packet);

// Posts a message that carries a PacketBlock. If the post fails the receiver will never free
// the block, so the sender does. Returns the post's result.
BOOL PostPacket(DWORD threadId, UINT message, WPARAM wParam, BYTE* packet);
