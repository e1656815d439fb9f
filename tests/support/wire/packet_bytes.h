// Packets as bytes on the wire, as tests and benchmarks build and take them apart: the short and
// extended headers, and the id byte of a network plugin's connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "packet.h"

using Bytes = std::vector<uint8_t>;

// Header (short or extended), then the id byte when `idByte` >= 0, then the payload.
Bytes MakePacketBytes(uint8_t command, const void* payload, size_t length, int idByte = -1);
Bytes MakePacketBytes(uint8_t command, const Bytes& payload, int idByte = -1);
Bytes MakePacketBytes(uint8_t command, const std::string& payload = "", int idByte = -1);

// A connect packet: plugin name, NUL, user name, NUL, flag.
Bytes ConnectPacket(const std::string& plugin, const std::string& user, std::optional<uint8_t> flag = 1);

// One packet found at the front of a buffer.
struct PacketFrame {
    uint8_t command = 0;
    int idByte = -1;
    const uint8_t* payload = nullptr;
    uint32_t length = 0;
    size_t size = 0;  // the bytes it took, header and id byte included
};
// False while the buffer holds no whole packet yet; `needed` (if given) is then the number of
// bytes known to be needed, header first.
bool ParsePacketFrame(const uint8_t* data, size_t available, bool withIdByte, PacketFrame& frame,
                      size_t* needed = nullptr);

// Splits bytes into whole packets; a partial packet at the end is left out.
std::vector<Bytes> SplitPackets(const Bytes& bytes, bool withIdByte = false);
