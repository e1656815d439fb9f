/*
 * Builds packets as header, optional id byte and payload, and cuts such bytes apart again. The
 * MakePacketBytes overloads and ConnectPacket all end in the pointer version, and SplitPackets
 * calls ParsePacketFrame over and over; the header's layout is left to the functions of packet.h.
 */
#include "packet_bytes.h"

Bytes MakePacketBytes(uint8_t command, const void* payload, size_t length, int idByte) {
    // Room for the longer header first, then cut to the size that WritePacketHeader returns.
    Bytes out(PACKET_EXTENDED_HEADER_SIZE);
    out.resize(WritePacketHeader(out.data(), command, static_cast<uint32_t>(length)));
    out.reserve(out.size() + 1 + length);
    // The id byte is not counted in the header's length: a 5-byte payload with an id byte is
    // announced as 5, and 6 bytes follow the header. ParsePacketFrame relies on this.
    if (idByte >= 0) out.push_back(static_cast<uint8_t>(idByte));
    const auto* bytes = static_cast<const uint8_t*>(payload);
    out.insert(out.end(), bytes, bytes + length);
    return out;
}

Bytes MakePacketBytes(uint8_t command, const Bytes& payload, int idByte) {
    return MakePacketBytes(command, payload.data(), payload.size(), idByte);
}

Bytes MakePacketBytes(uint8_t command, const std::string& payload, int idByte) {
    return MakePacketBytes(command, payload.data(), payload.size(), idByte);
}

Bytes ConnectPacket(const std::string& plugin, const std::string& user, std::optional<uint8_t> flag) {
    Bytes payload(plugin.begin(), plugin.end());
    payload.push_back(0);
    payload.insert(payload.end(), user.begin(), user.end());
    payload.push_back(0);
    // Without a flag the byte is left out altogether, not sent as zero.
    if (flag) payload.push_back(*flag);
    return MakePacketBytes(LINK_CONNECT, payload);
}

// On success `frame.payload` points into `data`, so it lasts no longer than that buffer. On
// failure `frame` is left untouched.
bool ParsePacketFrame(const uint8_t* data, size_t available, bool withIdByte, PacketFrame& frame, size_t* needed) {
    size_t header = PACKET_HEADER_SIZE;
    size_t want = header;
    if (available >= PACKET_HEADER_SIZE && PacketShortLength(data) == PACKET_ESCAPE_LENGTH)
        want = header = PACKET_EXTENDED_HEADER_SIZE;
    if (available >= header) {
        size_t prefix = header + (withIdByte ? 1 : 0);
        uint32_t length = PacketPayloadLength(data);
        // `want` grows as more is known: the short header, then the extended one if the escape
        // length is seen, then the whole packet.
        want = prefix + length;
        if (available >= want) {
            frame.command = PacketCommand(data);
            frame.idByte = withIdByte ? data[header] : -1;
            frame.payload = data + prefix;
            frame.length = length;
            frame.size = want;
            return true;
        }
    }
    if (needed) *needed = want;
    return false;
}

std::vector<Bytes> SplitPackets(const Bytes& bytes, bool withIdByte) {
    std::vector<Bytes> packets;
    PacketFrame frame;
    // At the end no bytes are available, which is no whole header, so the parse fails and the loop
    // stops.
    for (size_t at = 0; ParsePacketFrame(bytes.data() + at, bytes.size() - at, withIdByte, frame); at += frame.size)
        packets.emplace_back(bytes.begin() + long(at), bytes.begin() + long(at + frame.size));
    return packets;
}
