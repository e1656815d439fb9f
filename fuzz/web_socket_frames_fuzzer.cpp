// The host's WebSocket frame reader on a byte stream from a phone, arriving in pieces as TLS
// records do. The input starts with the message bound (2 bytes), a count of piece sizes (1 byte)
// and the sizes (a byte each, used in turn, 0 for an arrival of nothing); the rest is the stream.
// The same stream read in those pieces, all at once and a byte at a time must give the same
// events; none comes after a close or a fault, and none is larger than it may be. A stream that is
// exactly one unfragmented data frame must give its bytes as a plain unmasker reads them.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "web_socket_frames.h"

namespace {

using namespace websocket;
using Bytes = std::vector<uint8_t>;

// Every event, reading after each arrival until the reader wants more, as the socket does.
std::vector<Event> ReadInPieces(const Bytes& wire, const std::vector<size_t>& pieces, size_t maxMessage) {
    FrameReader reader(maxMessage);
    size_t arrived = 0, taken = 0;
    bool ended = false;
    const FrameReader::Source source = [&](char* to, size_t room) -> size_t {
        // A reader that asks for nothing, or reads on after the end, is broken.
        if (room == 0 || ended) std::abort();
        const size_t count = std::min(room, arrived - taken);
        std::memcpy(to, wire.data() + taken, count);
        taken += count;
        return count;
    };
    std::vector<Event> events;
    for (size_t i = 0; arrived < wire.size(); ++i) {
        arrived = std::min(wire.size(), arrived + pieces[i % pieces.size()]);
        while (std::optional<Event> event = reader.Next(source)) {
            if (ended) std::abort();
            ended = event->kind == Event::Close || event->kind == Event::Failed;
            events.push_back(std::move(*event));
        }
    }
    return events;
}

bool Same(const std::vector<Event>& a, const std::vector<Event>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Event& x, const Event& y) {
        return x.kind == y.kind && x.text == y.text && x.payload == y.payload && x.code == y.code;
    });
}

void CheckEvent(const Event& event, size_t maxMessage) {
    switch (event.kind) {
    case Event::Message:
        if (size_t(event.payload.size()) > maxMessage) std::abort();
        break;
    case Event::Ping:
    case Event::Pong:
        if (event.payload.size() > qsizetype(kMaxControlPayload)) std::abort();
        break;
    case Event::Close: {
        const int code = event.code;
        const bool valid = code == CloseNoStatus || (code >= 1000 && code <= 1003) ||
                           (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
        if (!valid || event.payload.size() > qsizetype(kMaxControlPayload - 2)) std::abort();
        if (code == CloseNoStatus && !event.payload.isEmpty()) std::abort();
        break;
    }
    case Event::Failed:
        if ((event.code != CloseProtocolError && event.code != CloseTooBig) || !event.payload.isEmpty())
            std::abort();
        break;
    }
}

// The one final, masked text or binary frame `wire` is, unmasked; none when it is anything else.
struct SingleFrame {
    bool text;
    Bytes payload;
};
std::optional<SingleFrame> AsSingleFrame(const Bytes& wire) {
    if (wire.size() < 2 || (wire[0] != 0x81 && wire[0] != 0x82) || !(wire[1] & 0x80)) return std::nullopt;
    size_t at = 2;
    uint64_t length = wire[1] & 0x7F;
    const size_t lengthBytes = length == 127 ? 8 : length == 126 ? 2 : 0;
    if (wire.size() < at + lengthBytes + 4) return std::nullopt;
    if (lengthBytes) length = 0;
    for (size_t i = 0; i < lengthBytes; ++i) length = length << 8 | wire[at++];
    const uint8_t* mask = &wire[at];
    at += 4;
    if (wire.size() - at != length) return std::nullopt;
    SingleFrame frame{wire[0] == 0x81, {}};
    for (size_t i = 0; i < length; ++i) frame.payload.push_back(uint8_t(wire[at + i] ^ mask[i % 4]));
    return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size < 3 + size_t(data[2] % 8)) return 0;
    const size_t maxMessage = size_t(data[0]) << 8 | data[1];
    const size_t pieceCount = data[2] % 8;
    std::vector<size_t> pieces(data + 3, data + 3 + pieceCount);
    const Bytes wire(data + 3 + pieceCount, data + size);
    size_t total = 0;
    for (size_t piece : pieces) total += piece;
    if (total == 0) pieces = {wire.size()};

    const std::vector<Event> events = ReadInPieces(wire, pieces, maxMessage);
    for (const Event& event : events) CheckEvent(event, maxMessage);
    if (!Same(ReadInPieces(wire, {1}, maxMessage), events)) std::abort();
    if (!Same(ReadInPieces(wire, {wire.size()}, maxMessage), events)) std::abort();

    if (std::optional<SingleFrame> frame = AsSingleFrame(wire)) {
        if (events.size() != 1) std::abort();
        if (frame->payload.size() > maxMessage) {
            if (events[0].kind != Event::Failed || events[0].code != CloseTooBig) std::abort();
        } else {
            const Bytes got(events[0].payload.begin(), events[0].payload.end());
            if (events[0].kind != Event::Message || events[0].text != frame->text || got != frame->payload)
                std::abort();
        }
    }
    return 0;
}
