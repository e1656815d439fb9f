/*
 * Builds and reads packets as flat byte blocks: a command byte, a 16-bit little-endian length and
 * the payload. A short length of 65535 marks the extended form, whose real length follows in four
 * more bytes. The readers take the sizes from the header itself, so it must be written before the
 * payload can be located. Blocks come from PacketAlloc, PacketMake or PacketCopy and end in
 * PacketFree, unless a successful post passes them to another thread.
 */
#include "packet.h"

#include <cstring>

namespace {
uint32_t ReadLe32(const BYTE* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Blocks still queued for a thread that has ended are freed by the runtime.
const bool g_blockMessagesRegistered = [] {
    RegisterBlockMessage(PM_PACKET_FROM_USER);
    RegisterBlockMessage(PM_PACKET_TO_USER);
    return true;
}();
}  // namespace

size_t WritePacketHeader(BYTE* out, BYTE command, uint32_t payloadLength) {
    out[0] = command;
    // A payload of 300 bytes gives the length bytes 2C 01. One of exactly 65535 must take the
    // extended form, FF FF then FF FF 00 00, because the short field would read as the escape.
    if (payloadLength < PACKET_ESCAPE_LENGTH) {
        out[1] = BYTE(payloadLength);
        out[2] = BYTE(payloadLength >> 8);
        return PACKET_HEADER_SIZE;
    }
    out[1] = out[2] = 0xFF;
    for (int i = 0; i < 4; ++i) out[3 + i] = BYTE(payloadLength >> (8 * i));
    return PACKET_EXTENDED_HEADER_SIZE;
}

BYTE PacketCommand(const BYTE* packet) { return packet[0]; }

uint16_t PacketShortLength(const BYTE* packet) { return uint16_t(packet[1] | packet[2] << 8); }

uint32_t PacketPayloadLength(const BYTE* packet) {
    uint16_t shortLength = PacketShortLength(packet);
    return shortLength == PACKET_ESCAPE_LENGTH ? ReadLe32(packet + 3) : shortLength;
}

size_t PacketHeaderSize(const BYTE* packet) {
    return PacketShortLength(packet) == PACKET_ESCAPE_LENGTH ? PACKET_EXTENDED_HEADER_SIZE : PACKET_HEADER_SIZE;
}

size_t PacketTotalSize(const BYTE* packet) { return PacketHeaderSize(packet) + PacketPayloadLength(packet); }

BYTE* PacketPayload(BYTE* packet) { return packet + PacketHeaderSize(packet); }

const BYTE* PacketPayload(const BYTE* packet) { return packet + PacketHeaderSize(packet); }

BYTE* PacketAlloc(BYTE command, uint32_t payloadLength) {
    (void)g_blockMessagesRegistered;
    // The sum is made in size_t, so with a 64-bit size_t a length near the 32-bit limit cannot
    // wrap to a small block.
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, PacketHeaderSizeFor(payloadLength) + size_t(payloadLength));
    if (!block) return nullptr;
    auto* packet = static_cast<BYTE*>(GlobalLock(block));
    WritePacketHeader(packet, command, payloadLength);
    return packet;
}

BYTE* PacketMake(BYTE command, const void* payload, uint32_t payloadLength) {
    BYTE* packet = PacketAlloc(command, payloadLength);
    if (packet && payloadLength) std::memcpy(PacketPayload(packet), payload, payloadLength);
    return packet;
}

// Copies as many bytes as the header claims, so the source must really hold its whole payload.
BYTE* PacketCopy(const BYTE* packet) {
    size_t size = PacketTotalSize(packet);
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, size);
    if (!block) return nullptr;
    auto* copy = static_cast<BYTE*>(GlobalLock(block));
    std::memcpy(copy, packet, size);
    return copy;
}

void PacketFree(BYTE* packet) {
    if (packet) GlobalFree(GlobalHandle(packet));
}

// The caller gives up the packet whatever the result, and must not use or free it afterwards.
BOOL PostPacket(DWORD threadId, UINT message, WPARAM wParam, BYTE* packet) {
    (void)g_blockMessagesRegistered;
    BOOL posted = PostThreadMessage(threadId, message, wParam, reinterpret_cast<LPARAM>(packet));
    if (!posted) PacketFree(packet);
    return posted;
}
