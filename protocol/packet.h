// The packet every link carries and the numbers that the host, its plugins and the handhelds
// share on the wire. One definition for every side; nothing here needs more than integer types.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- packet layout ----
constexpr size_t PACKET_HEADER_SIZE = 3;
constexpr size_t PACKET_EXTENDED_HEADER_SIZE = 7;
constexpr uint16_t PACKET_ESCAPE_LENGTH = 65535;
// A byte 0x08 where a command is expected is dropped and the next byte taken instead.
constexpr uint8_t PACKET_ESCAPE_COMMAND = 0x08;
// The largest payload a link accepts from a remote; longer packets are skipped unread.
constexpr uint32_t PACKET_PAYLOAD_CAP = 16u * 1024u * 1024u;

// ---- link commands, answered by the host itself ----
constexpr uint8_t LINK_READY = 1;
constexpr uint8_t LINK_CONNECT = 2;
constexpr uint8_t LINK_ACCEPTED = 3;
constexpr uint8_t LINK_NO_PLUGIN = 4;
constexpr uint8_t LINK_PING = 5;
constexpr uint8_t LINK_NOOP = 6;

// ---- network plugin commands ----
constexpr uint8_t NP_USER_JOINED = 9;
constexpr uint8_t NP_USER_LEFT = 10;
constexpr uint8_t NP_PLUGIN_NAME = 12;
// User ids on a network plugin connection.
constexpr uint8_t NP_ALL_USERS = 0;
constexpr uint8_t NP_NO_USER = 255;
constexpr uint32_t NO_USER_ID = 255;

// ---- packet layout in memory: header, then payload ----
// The header of a packet with this payload length: 3 bytes, or 7 for the extended form.
constexpr size_t PacketHeaderSizeFor(uint32_t payloadLength) {
    return payloadLength >= PACKET_ESCAPE_LENGTH ? PACKET_EXTENDED_HEADER_SIZE : PACKET_HEADER_SIZE;
}
// Writes the header for `payloadLength` and returns its size.
size_t WritePacketHeader(uint8_t* out, uint8_t command, uint32_t payloadLength);

uint8_t PacketCommand(const uint8_t* packet);
// The 16-bit length field as it stands (65535 for an extended packet).
uint16_t PacketShortLength(const uint8_t* packet);
uint32_t PacketPayloadLength(const uint8_t* packet);
size_t PacketHeaderSize(const uint8_t* packet);
size_t PacketTotalSize(const uint8_t* packet);
uint8_t* PacketPayload(uint8_t* packet);
const uint8_t* PacketPayload(const uint8_t* packet);
