// The host's WebSocket framing without a socket: how a connection's first bytes are sorted, the
// upgrade's answer, client frames read back whole however the bytes come, and every frame a
// client may not send refused with its code.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "web_socket_frames.h"

namespace {

using namespace websocket;
using Bytes = std::vector<uint8_t>;

// Builds client frames byte by byte and checks the framing code on them. The helpers stack up:
// ClientFrame encodes one frame, Final and Fragment choose its FIN bit, CloseWith makes a close
// payload and Joined strings frames into a stream. ReadAll plays the connection, feeding that
// stream to a FrameReader in pieces and gathering the events for the tests to compare. The last
// tests check the server's frame headers, the reading of an upgrade request and the sorting of a
// connection's first bytes.
constexpr uint8_t kMask[4] = {0x37, 0xFA, 0x21, 0x3D};

// A client frame as a browser sends it: the shortest length field, masked with kMask unless
// `masked` is off. `first` holds FIN, the reserved bits and the opcode.
Bytes ClientFrame(uint8_t first, const Bytes& payload, bool masked = true) {
    Bytes frame{first};
    // The mask flag is the top bit of the second byte, above seven bits of length, so it is joined
    // to the length in each of the three forms below.
    const uint8_t maskBit = masked ? 0x80 : 0;
    const uint64_t size = payload.size();
    // Seven bits hold a length up to 125, as 126 and 127 announce a longer field. Masked, 125
    // gives FD; 126 gives FE 00 7E; 65536 gives FF and then eight bytes.
    if (size < 126) {
        frame.push_back(uint8_t(maskBit | size));
    } else if (size < 65536) {
        frame.insert(frame.end(), {uint8_t(maskBit | 126), uint8_t(size >> 8), uint8_t(size)});
    } else {
        frame.push_back(uint8_t(maskBit | 127));
        // The highest byte goes first: i = 7 shifts by 56 bits and i = 0 by none.
        for (int i = 7; i >= 0; --i) frame.push_back(uint8_t(size >> (8 * i)));
    }
    if (masked) frame.insert(frame.end(), kMask, kMask + 4);
    // The mask repeats every four bytes and starts anew with each frame's payload, so payload byte
    // 5 takes kMask[1].
    for (size_t i = 0; i < payload.size(); ++i) frame.push_back(masked ? payload[i] ^ kMask[i % 4] : payload[i]);
    return frame;
}

// 0x80 is the FIN bit, which marks a message's last or only frame: a binary one starts with 0x82.
Bytes Final(Opcode opcode, const Bytes& payload) { return ClientFrame(uint8_t(0x80 | opcode), payload); }
// Leaves FIN clear, so the reader has to wait for a continuation: a binary fragment starts with
// 0x02.
Bytes Fragment(Opcode opcode, const Bytes& payload) { return ClientFrame(opcode, payload); }

// The i / 251 term keeps the bytes from repeating every 256: byte 0 is 0, while byte 256 is 1792 +
// 1, which is 1 in its low byte. A block of 256 lost or moved therefore shows.
Bytes Pattern(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + i / 251);
    return bytes;
}

Bytes Joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The code goes first in two bytes, high byte before low: 1000 becomes 03 E8. The reason follows
// straight after, with no length of its own.
Bytes CloseWith(int code, const std::string& reason = "") {
    Bytes payload{uint8_t(code >> 8), uint8_t(code)};
    payload.insert(payload.end(), reason.begin(), reason.end());
    return Final(Close, payload);
}

// Every event the reader finds in `wire`, the bytes handed over at most `chunk` at a time.
std::vector<Event> ReadAll(const Bytes& wire, size_t chunk, size_t maxMessage = 1 << 20) {
    // maxMessage bounds a whole message, not only one frame; the tests of the bound pass 1000 in
    // place of the default 1 MiB.
    FrameReader reader(maxMessage);
    size_t at = 0;
    // Stands in for a socket read: it gives no more than the reader has room for, than one chunk,
    // or than is left. At the end of the wire it returns 0, on which Next must come back without
    // an event, or the loop below would not end.
    const FrameReader::Source source = [&](char* to, size_t room) {
        const size_t count = std::min({room, chunk, wire.size() - at});
        std::copy_n(wire.begin() + std::ptrdiff_t(at), count, to);
        at += count;
        return count;
    };
    std::vector<Event> events;
    while (std::optional<Event> event = reader.Next(source)) events.push_back(*event);
    // Asking once more must still give nothing, whether the bytes ran out or a close or a fault
    // ended the reading.
    EXPECT_FALSE(reader.Next(source)) << "an event after the end";
    return events;
}

Bytes BytesOf(const QByteArray& array) { return Bytes(array.begin(), array.end()); }

TEST(WebSocketFramesTest, MessagesOfEveryLengthFieldComeBackWholeInAnyChunks) {
    // The sizes lie on the edges of the length fields: 125 is the last in one byte, 126 and 65535
    // are the first and last in two, and 65536 is the first in eight. Chunks of 1 and 7 also cut
    // the headers themselves.
    for (size_t size : {size_t(0), size_t(1), size_t(125), size_t(126), size_t(65535), size_t(65536), size_t(70001)}) {
        const Bytes payload = Pattern(size);
        for (size_t chunk : {size_t(1), size_t(7), size_t(4096), size_t(1) << 20}) {
            SCOPED_TRACE(std::to_string(size) + " bytes in chunks of " + std::to_string(chunk));
            // Large messages one byte at a time only take long.
            if (chunk == 1 && size > 65536) continue;
            const std::vector<Event> events = ReadAll(Final(Binary, payload), chunk);
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].kind, Event::Message);
            EXPECT_FALSE(events[0].text);
            EXPECT_EQ(BytesOf(events[0].payload), payload);
        }
    }
}

TEST(WebSocketFramesTest, FragmentsJoinAndControlFramesBetweenThemComeFirst) {
    const Bytes a = Pattern(300), b = Pattern(5), c = Pattern(70000);
    const Bytes whole = Joined({a, b, c});
    // Seven frames make five events: the three data fragments become one message, joined by a
    // ping, a pong, a text message and a close.
    const Bytes wire = Joined({Fragment(Binary, a), Final(Ping, {'p'}), Fragment(Continuation, b),
                               Final(Pong, {}), Final(Continuation, c), Final(Text, {'h', 'i'}),
                               CloseWith(1000, "bye")});
    for (size_t chunk : {size_t(3), size_t(65536)}) {
        SCOPED_TRACE(chunk);
        const std::vector<Event> events = ReadAll(wire, chunk);
        ASSERT_EQ(events.size(), 5u);
        // The ping and the pong come out before the binary message, although its first fragment
        // was sent ahead of them, because a message is reported once its last fragment is in.
        EXPECT_EQ(events[0].kind, Event::Ping);
        EXPECT_EQ(BytesOf(events[0].payload), Bytes{'p'});
        EXPECT_EQ(events[1].kind, Event::Pong);
        EXPECT_EQ(events[2].kind, Event::Message);
        // Joined in the order sent and without the control frames' bytes: 300 + 5 + 70000 = 70305.
        EXPECT_EQ(BytesOf(events[2].payload), whole);
        EXPECT_EQ(events[3].kind, Event::Message);
        EXPECT_TRUE(events[3].text);
        EXPECT_EQ(events[4].kind, Event::Close);
        EXPECT_EQ(events[4].code, 1000);
        EXPECT_EQ(events[4].payload, QByteArray("bye"));
    }
}

TEST(WebSocketFramesTest, CloseFramesGiveTheirCodeOrAProtocolError) {
    // A close may carry no payload, but one byte is too short for a code. The rows put 999 and
    // 5000 just outside the range of codes, and 1005 and 1006 lie inside it but may not be sent in
    // a frame. An empty close is reported as CloseNoStatus, which stands for the missing code.
    struct Case {
        const char* what;
        Bytes frame;
        Event::Kind kind;
        int code;
    } cases[] = {
        {"no code", Final(Close, {}), Event::Close, CloseNoStatus},
        {"going away", CloseWith(1001), Event::Close, 1001},
        {"an application's code", CloseWith(4000, "done"), Event::Close, 4000},
        {"half a code", Final(Close, {0x03}), Event::Failed, CloseProtocolError},
        {"below the codes", CloseWith(999), Event::Failed, CloseProtocolError},
        {"a code only a close without one stands for", CloseWith(1005), Event::Failed, CloseProtocolError},
        {"a code of a broken connection", CloseWith(1006), Event::Failed, CloseProtocolError},
        {"above the codes", CloseWith(5000), Event::Failed, CloseProtocolError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A close is the last frame a client sends: what follows it is never read.
        const std::vector<Event> events = ReadAll(Joined({c.frame, Final(Binary, {9})}), 64);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].kind, c.kind);
        EXPECT_EQ(events[0].code, c.code);
    }
}

TEST(WebSocketFramesTest, WhatAClientMayNotSendEndsTheConnectionWithItsCode) {
    // Written by hand, since ClientFrame takes the length from a real payload. The first of the
    // eight length bytes is 0x80, which makes the length 2 to the power of 63; the reader must
    // refuse it from the header alone, as no payload follows.
    const Bytes huge64 = {0x82, 0x80 | 127, 0x80, 0, 0, 0, 0, 0, 0, 0, kMask[0], kMask[1], kMask[2], kMask[3]};
    // The bound is 1000 here. The last row sends 600 and then 401 bytes, each within it but 1001
    // together, so the reader has to count across fragments. 0xC0 is FIN with a reserved bit, and
    // 0x83 and 0x8B are FIN with opcodes 3 and 11, which have no meaning assigned.
    struct Case {
        const char* what;
        Bytes wire;
        int code;
    } cases[] = {
        {"an unmasked frame", ClientFrame(0x80 | Binary, {1, 2, 3}, false), CloseProtocolError},
        {"a reserved bit", ClientFrame(0xC0 | Binary, {1}), CloseProtocolError},
        {"an unknown data opcode", ClientFrame(0x83, {1}), CloseProtocolError},
        {"an unknown control opcode", ClientFrame(0x8B, {}), CloseProtocolError},
        {"a control frame over 125 bytes", Final(Ping, Pattern(126)), CloseProtocolError},
        {"a fragmented ping", Fragment(Ping, {1}), CloseProtocolError},
        {"a continuation of nothing", Final(Continuation, {1}), CloseProtocolError},
        {"a new message amid fragments", Joined({Fragment(Binary, {1}), Final(Binary, {2})}), CloseProtocolError},
        {"a length with its top bit", huge64, CloseProtocolError},
        {"a frame over the bound", Final(Binary, Pattern(1001)), CloseTooBig},
        {"fragments over the bound", Joined({Fragment(Binary, Pattern(600)), Final(Continuation, Pattern(401))}),
         CloseTooBig},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // What follows a fault is never read.
        const std::vector<Event> events = ReadAll(Joined({c.wire, Final(Binary, {9})}), 5, 1000);
        ASSERT_EQ(events.size(), 1u);
        // A fault comes out as a single Failed event carrying the code to close with, and no part
        // of the offending message is delivered.
        EXPECT_EQ(events[0].kind, Event::Failed);
        EXPECT_EQ(events[0].code, c.code);
    }
    // Exactly the bound is still a message.
    const std::vector<Event> atBound = ReadAll(Final(Binary, Pattern(1000)), 64, 1000);
    ASSERT_EQ(atBound.size(), 1u);
    EXPECT_EQ(atBound[0].kind, Event::Message);
}

TEST(WebSocketFramesTest, ServerHeadersUseTheShortestLengthField) {
    // The second byte never has its top bit set, as a server's frames go unmasked. 65536 is
    // 0x10000, so its 1 stands sixth among the eight bytes. The last size has a different value in
    // each of its low bytes, so a wrong byte order would show.
    struct Case {
        uint64_t size;
        Bytes header;
    } cases[] = {
        {0, {0x82, 0}},
        {125, {0x82, 125}},
        {126, {0x82, 126, 0, 126}},
        {65535, {0x82, 126, 0xFF, 0xFF}},
        {65536, {0x82, 127, 0, 0, 0, 0, 0, 1, 0, 0}},
        {0x0102030405ULL, {0x82, 127, 0, 0, 0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // The buffer must take the longest form, two bytes and an eight-byte length, 10 in all.
        // The function returns how many it used, and only those are compared.
        uint8_t out[kMaxServerHeader];
        const size_t length = ServerFrameHeader(Binary, c.size, out);
        EXPECT_EQ(Bytes(out, out + length), c.header);
    }
}

TEST(WebSocketFramesTest, OnlyAVersion13UpgradeWithAProperKeyIsAnswered) {
    // This key and its answer are the worked example of RFC 6455, so the result is held to the
    // standard and not to the code's own output.
    EXPECT_EQ(AcceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    const std::string good = "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n";
    // A proper key is base64 of 16 bytes: 24 characters with two padding signs. The short one has
    // 16 characters, which come to 10 bytes. The NUL row gives its length, 15, explicitly, as a
    // plain literal would end at the NUL and lose the line ends behind it.
    struct Case {
        const char* what;
        std::string head;
        bool answered;
    } cases[] = {
        {"a browser's", "GET /ws HTTP/1.1\r\nHost: a\r\n" + good + key + "\r\n", true},
        {"other spellings and a list", "GET /ws HTTP/1.1\r\nupgrade: WebSocket\r\nconnection: keep-alive, upgrade\r\n"
                                       "sec-websocket-version:13\r\n" + key + "\r\n", true},
        {"not GET", "POST /ws HTTP/1.1\r\n" + good + key + "\r\n", false},
        {"no upgrade", "GET /ws HTTP/1.1\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n" + key + "\r\n", false},
        {"another version", "GET /ws HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                            "Sec-WebSocket-Version: 8\r\n" + key + "\r\n", false},
        {"no key", "GET /ws HTTP/1.1\r\n" + good + "\r\n", false},
        {"a short key", "GET /ws HTTP/1.1\r\n" + good + "Sec-WebSocket-Key: dGhlIHNhbXBsZQ==\r\n\r\n", false},
        {"a folded header", "GET /ws HTTP/1.1\r\n" + good + key + " more\r\n\r\n", false},
        {"a name with a space", "GET /ws HTTP/1.1\r\n" + good + key + "Bad Name: x\r\n\r\n", false},
        {"a line feed alone", "GET /ws HTTP/1.1\r\nHost: a\nX-Hidden: b\r\n" + good + key + "\r\n", false},
        {"a carriage return alone", "GET /ws HTTP/1.1\r\nHost: a\rb\r\n" + good + key + "\r\n", false},
        {"a NUL", "GET /ws HTTP/1.1\r\n" + good + key + std::string("Origin: a\0b\r\n\r\n", 15), false},
        {"a line feed in the target", "GET /ws?\n HTTP/1.1\r\n" + good + key + "\r\n", false},
        {"no end", "GET /ws HTTP/1.1\r\n" + good + key, false},
        {"no version in the request line", "GET /ws\r\n" + good + key + "\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<RequestHead> head = ParseRequestHead(c.head);
        // A head that cannot be parsed and a parsed head that is no proper upgrade both count as
        // not answered, so a row does not tell which of the two steps refused it.
        const std::optional<std::string> accept = head ? UpgradeAcceptKey(*head) : std::nullopt;
        EXPECT_EQ(accept.has_value(), c.answered);
        if (accept) EXPECT_EQ(*accept, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    }
    // A header is found whatever the case of its name, and its value comes without the blanks
    // around it, while the target keeps its query.
    const std::optional<RequestHead> head = ParseRequestHead("GET /ws?x=1 HTTP/1.1\r\nCookie:  a=b \r\n\r\n");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->target, "/ws?x=1");
    EXPECT_EQ(head->Header("cookie"), "a=b");
}

TEST(WebSocketFramesTest, FirstBytesAreSortedOnceTheirLineOrForTheSocketTheirHeadIsWhole) {
    const std::string good = "GET /ws?t=1 HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    std::string version8 = good;
    // Four characters are replaced by three, so this head is one byte shorter than the good one,
    // and its row expects its own size.
    version8.replace(version8.find(": 13"), 4, ": 8");
    const std::string line = "GET /ws HTTP/1.1\r\n";
    // headSize is the number of bytes that belong to the head: in the upgrade row the two bytes
    // after it are left over as the start of a frame. It stays 0 for the other kinds, except a bad
    // upgrade, whose head is whole too. Both rows on the limit hold exactly 64 bytes, so reaching
    // it without an end is enough: without a whole line the result is a page, and after the
    // socket's line it is too large.
    struct Case {
        const char* what;
        std::string seen;
        size_t limit;
        Arrival::Kind kind;
        size_t headSize;
    } cases[] = {
        {"half a line", "GET /ws HT", 4096, Arrival::Waiting, 0},
        {"a page", "GET /pair HTTP/1.1\r\n", 4096, Arrival::Page, 0},
        {"a path that only starts the same", "GET /wsx HTTP/1.1\r\n", 4096, Arrival::Page, 0},
        {"another method", "POST /ws HTTP/1.1\r\n", 4096, Arrival::Page, 0},
        {"half a head", line + "Host: a\r\n", 4096, Arrival::Waiting, 0},
        {"an upgrade and a first frame", good + "\x82\x80", 4096, Arrival::Upgrade, good.size()},
        {"another version", version8, 4096, Arrival::BadUpgrade, version8.size()},
        {"a line longer than the limit", std::string(64, 'a'), 64, Arrival::Page, 0},
        {"a head longer than the limit", line + std::string(64 - line.size(), 'a'), 64, Arrival::TooLarge, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The path must match whole, but a query may follow: "/ws?t=1" is the socket's and "/wsx"
        // is a page.
        const Arrival arrival = SortArrival(c.seen, c.limit, "/ws");
        EXPECT_EQ(arrival.kind, c.kind);
        EXPECT_EQ(arrival.headSize, c.headSize);
    }
    const Arrival upgrade = SortArrival(good, 4096, "/ws");
    // The answer to the key and the parsed head come with the arrival, so a caller need not parse
    // the bytes again.
    EXPECT_EQ(upgrade.accept, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    EXPECT_EQ(upgrade.head.target, "/ws?t=1");
}

}  // namespace
