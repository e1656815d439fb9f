/*
 * Writes and reads packet headers byte by byte, whatever the machine's byte order or alignment;
 * the readers get no buffer size, so the caller must hold 3 header bytes first, and 7 once the
 * short length reads 65535.
 */
#include "packet.h"

#include <cstring>

namespace {
uint32_t ReadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
}  // namespace

size_t WritePacketHeader(uint8_t* out, uint8_t command, uint32_t payloadLength) {
    out[0] = command;
    // A payload of exactly 65535 bytes takes the extended form too, since that value in the short
    // field is the escape.
    if (payloadLength < PACKET_ESCAPE_LENGTH) {
        out[1] = uint8_t(payloadLength);
        out[2] = uint8_t(payloadLength >> 8);
        return PACKET_HEADER_SIZE;
    }
    out[1] = out[2] = 0xFF;
    for (int i = 0; i < 4; ++i) out[3 + i] = uint8_t(payloadLength >> (8 * i));
    return PACKET_EXTENDED_HEADER_SIZE;
}

uint8_t PacketCommand(const uint8_t* packet) { return packet[0]; }

uint16_t PacketShortLength(const uint8_t* packet) { return uint16_t(packet[1] | packet[2] << 8); }

uint32_t PacketPayloadLength(const uint8_t* packet) {
    uint16_t shortLength = PacketShortLength(packet);
    return shortLength == PACKET_ESCAPE_LENGTH ? ReadLe32(packet + 3) : shortLength;
}

size_t PacketHeaderSize(const uint8_t* packet) {
    return PacketShortLength(packet) == PACKET_ESCAPE_LENGTH ? PACKET_EXTENDED_HEADER_SIZE : PACKET_HEADER_SIZE;
}

// For 300 payload bytes the length field holds 0x2C, 0x01, so the total is 3 + 300 = 303.
size_t PacketTotalSize(const uint8_t* packet) { return PacketHeaderSize(packet) + PacketPayloadLength(packet); }

uint8_t* PacketPayload(uint8_t* packet) { return packet + PacketHeaderSize(packet); }

const uint8_t* PacketPayload(const uint8_t* packet) { return packet + PacketHeaderSize(packet); }
