/*
 * Turns values into little-endian bytes and back, and carries those bytes over a socket as frames
 * with their length in front. BridgeWriter appends fields to one growing buffer and BridgeReader
 * takes them off from a moving offset. The fields carry no type or name, so both sides must use
 * the same order and widths. A malformed body raises PresentationError, while a socket failure
 * comes back as false or no frame.
 */
#include "bridge_protocol.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>

void BridgeWriter::U32(uint32_t value) {
    // The lowest byte goes first whatever the machine's own order: 0x01020304 is stored as 04 03
    // 02 01.
    for (int shift = 0; shift < 32; shift += 8) m_bytes.push_back(uint8_t(value >> shift));
}

void BridgeWriter::U64(uint64_t value) {
    U32(uint32_t(value));
    U32(uint32_t(value >> 32));
}

void BridgeWriter::String(const std::string& value) {
    U32(uint32_t(value.size()));
    Bytes(value.data(), value.size());
}

void BridgeWriter::Bytes(const void* data, size_t size) {
    auto bytes = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), bytes, bytes + size);
}

void BridgeWriter::ShapeList(const std::vector<Shape>& shapes, int depth) {
    // The list at depth 32 is written as empty in place of its groups. BridgeReader::ShapeList
    // still accepts that list, since it throws only above 32, so the two limits must move
    // together.
    if (depth >= kMaxShapeDepth) {
        U32(0);
        return;
    }
    U32(uint32_t(shapes.size()));
    for (const Shape& shape : shapes) {
        U32(uint32_t(shape.paragraphs.size()));
        for (const Paragraph& paragraph : shape.paragraphs) {
            String(paragraph.text);
            I32(paragraph.level);
            U8(paragraph.bulletVisible ? 1 : 0);
        }
        ShapeList(shape.members, depth + 1);
    }
}

uint8_t BridgeReader::U8() { return *Bytes(1); }

uint32_t BridgeReader::U32() {
    const uint8_t* bytes = Bytes(4);
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

uint64_t BridgeReader::U64() {
    uint64_t low = U32();
    return low | uint64_t(U32()) << 32;
}

std::string BridgeReader::String() {
    uint32_t size = U32();
    const uint8_t* bytes = Bytes(size);
    return std::string(reinterpret_cast<const char*>(bytes), size);
}

const uint8_t* BridgeReader::Bytes(size_t size) {
    // Comparing with what is left, instead of adding size to the offset, cannot wrap round for a
    // huge size. The pointer returned leads into the caller's buffer and lasts no longer than that
    // buffer.
    if (size > Left()) throw PresentationError("the office bridge sent a short reply");
    const uint8_t* bytes = m_data + m_offset;
    m_offset += size;
    return bytes;
}

std::vector<Shape> BridgeReader::ShapeList(int depth) {
    if (depth > kMaxShapeDepth) throw PresentationError("the office bridge sent groups too deep");
    uint32_t count = U32();
    std::vector<Shape> shapes;
    // Each shape takes at least eight bytes, so a count beyond what is left is a lie.
    if (count > Left() / 8) throw PresentationError("the office bridge sent a short reply");
    shapes.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        Shape shape;
        uint32_t paragraphs = U32();
        // A paragraph takes at least nine bytes: four for the text's length, four for the level
        // and one for the bullet. The check comes before reserve so that a false count cannot ask
        // for a huge allocation.
        if (paragraphs > Left() / 9) throw PresentationError("the office bridge sent a short reply");
        shape.paragraphs.reserve(paragraphs);
        for (uint32_t p = 0; p < paragraphs; ++p) {
            Paragraph paragraph;
            paragraph.text = String();
            paragraph.level = I32();
            paragraph.bulletVisible = U8() != 0;
            shape.paragraphs.push_back(std::move(paragraph));
        }
        shape.members = ShapeList(depth + 1);
        shapes.push_back(std::move(shape));
    }
    return shapes;
}

BridgeWriter ShowEventFrame(const ShowChange& change) {
    BridgeWriter frame;
    frame.U8(uint8_t(BridgeStatus::Event));
    frame.U8(uint8_t(change.kind));
    frame.U64(change.presentation);
    frame.I32(change.slide);
    return frame;
}

ShowChange ReadShowEvent(BridgeReader& body) {
    // The status byte is read here, so the reader must still be at the start of the body.
    if (BridgeStatus(body.U8()) != BridgeStatus::Event) throw PresentationError("the office bridge sent no show event");
    ShowChange change;
    const uint8_t kind = body.U8();
    // Checked as a number before the cast. The range relies on Started being the lowest kind and
    // Ended the highest.
    if (kind < uint8_t(ShowChange::Kind::Started) || kind > uint8_t(ShowChange::Kind::Ended))
        throw PresentationError("the office bridge sent an unknown show event");
    change.kind = ShowChange::Kind(kind);
    change.presentation = body.U64();
    change.slide = body.I32();
    return change;
}

namespace {

bool SendAll(int socket, const uint8_t* data, size_t size) {
    while (size > 0) {
        // send may take only part of the data, so the loop goes on from where it stopped.
        ssize_t sent = send(socket, data, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

enum class ReadResult { Done, Ended, TimedOut };

ReadResult ReceiveAll(int socket, uint8_t* data, size_t size, std::chrono::steady_clock::time_point deadline,
                      bool forever) {
    while (size > 0) {
        int waitMs = -1;
        if (!forever) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // Worked out anew on each round, so partial arrivals and interrupted waits don't
            // extend the deadline. With 0 ms left poll still looks once and takes what has already
            // arrived.
            if (left.count() < 0) return ReadResult::TimedOut;
            waitMs = int(left.count());
        }
        pollfd ready{socket, POLLIN, 0};
        int polled = poll(&ready, 1, waitMs);
        if (polled < 0 && errno == EINTR) continue;
        if (polled < 0) return ReadResult::Ended;
        if (polled == 0) return ReadResult::TimedOut;
        ssize_t got = recv(socket, data, size, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // Zero bytes means the peer closed its end, which before `size` reaches zero leaves the
        // data incomplete.
        if (got <= 0) return ReadResult::Ended;
        data += got;
        size -= size_t(got);
    }
    return ReadResult::Done;
}

}  // namespace

bool SendBridgeFrame(int socket, const std::vector<uint8_t>& body) {
    uint8_t length[4];
    uint32_t size = uint32_t(body.size());
    for (int i = 0; i < 4; ++i) length[i] = uint8_t(size >> (8 * i));
    // Length and body go out in separate sends, so threads sharing a socket must take turns around
    // this call or their frames would mix.
    return SendAll(socket, length, 4) && SendAll(socket, body.data(), body.size());
}

std::optional<std::vector<uint8_t>> ReceiveBridgeFrame(int socket, int timeoutMs, bool* timedOut) {
    if (timedOut) *timedOut = false;
    // One deadline covers both parts: of 1000 ms, a length arriving after 700 leaves 300 for the
    // body.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool forever = timeoutMs < 0;
    uint8_t length[4];
    ReadResult result = ReceiveAll(socket, length, 4, deadline, forever);
    uint32_t size = uint32_t(length[0]) | uint32_t(length[1]) << 8 | uint32_t(length[2]) << 16 | uint32_t(length[3]) << 24;
    // Refused before the buffer is sized. The body stays unread in the socket, so the next read
    // there would not start at a frame.
    if (result == ReadResult::Done && size > kMaxBridgeFrame) return std::nullopt;
    std::vector<uint8_t> body;
    if (result == ReadResult::Done) {
        body.resize(size);
        result = ReceiveAll(socket, body.data(), size, deadline, forever);
    }
    if (result == ReadResult::TimedOut && timedOut) *timedOut = true;
    if (result != ReadResult::Done) return std::nullopt;
    return body;
}
