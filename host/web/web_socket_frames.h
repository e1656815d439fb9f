// The WebSocket protocol as the host speaks it to phones, apart from any socket: how a
// connection's first bytes are sorted, the upgrade's request head and answer, frames read from a
// byte source (masked, as every client's must be) and frame headers for what the host sends
// (unmasked, as a server's are).
#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace websocket {

enum Opcode : uint8_t { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };

// Close codes the host sends or checks.
enum CloseCode : int {
    CloseNormal = 1000,
    CloseGoingAway = 1001,
    CloseProtocolError = 1002,
    CloseUnsupportedData = 1003,
    CloseNoStatus = 1005,  // a close frame without a code; never sent
    CloseInvalidPayload = 1007,
    ClosePolicyViolated = 1008,
    CloseTooBig = 1009,
};

// The largest header a server's frame has: 2 bytes and a 64-bit length.
constexpr size_t kMaxServerHeader = 10;
// Control frames carry at most this much.
constexpr size_t kMaxControlPayload = 125;

// An HTTP request head, as far as an upgrade needs it.
struct RequestHead {
    std::string method, target;
    std::vector<std::pair<std::string, std::string>> headers;
    // The first header of that name (case does not matter), empty when none came.
    std::string_view Header(std::string_view name) const;
};
// `text` up to and including the blank line; none when it is not a request head.
std::optional<RequestHead> ParseRequestHead(std::string_view text);

// The answer's Sec-WebSocket-Accept for a client's Sec-WebSocket-Key.
std::string AcceptKey(std::string_view clientKey);
// The Sec-WebSocket-Accept value when `head` is a WebSocket upgrade this host takes (version 13,
// a 16-byte key), none otherwise.
std::optional<std::string> UpgradeAcceptKey(const RequestHead& head);

// Where a connection's first request goes, judged on the bytes it has sent so far.
struct Arrival {
    enum Kind {
        Waiting,     // its request line, or for the socket's path its head, is not whole yet
        Page,        // not for the socket's path: a request for the HTTP server
        Upgrade,     // a WebSocket upgrade this host takes, to be answered with 101
        BadUpgrade,  // for the socket's path, yet no upgrade this host takes: 400
        TooLarge,    // for the socket's path, with a head longer than the limit: 431
    } kind = Waiting;
    size_t headSize = 0;  // for Upgrade and BadUpgrade: the head's bytes, its blank line included
    RequestHead head;     // for Upgrade
    std::string accept;   // for Upgrade: its Sec-WebSocket-Accept
};
// `seen`: the connection's first bytes, as many as have come, at most `limit`.
Arrival SortArrival(std::string_view seen, size_t limit, std::string_view socketPath);

// A header for a final, unmasked frame of `size` bytes, written to `out`; its length.
size_t ServerFrameHeader(Opcode opcode, uint64_t size, uint8_t out[kMaxServerHeader]);

// What the reader found: a whole message, a control frame, or a fault that ends the connection
// with `code`.
struct Event {
    enum Kind { Message, Ping, Pong, Close, Failed } kind;
    bool text = false;     // for a message
    QByteArray payload;    // the message, a ping's or pong's bytes, a close's reason
    int code = 0;          // for a close (CloseNoStatus when it had none) or a fault
};

// Reads a client's frames, unmasking each into the message it belongs to. Messages, made of one
// or more frames, are bounded by `maxMessage`; control frames may come between the fragments.
class FrameReader {
public:
    // Copies at most `room` bytes into `to`; how many (0 when none are there yet).
    using Source = std::function<size_t(char* to, size_t room)>;

    explicit FrameReader(size_t maxMessage) : m_maxMessage(maxMessage) {}

    // The next event, reading no further than its end; none while more bytes are needed. After
    // a close or a fault it reads nothing more: a close is the last frame a client sends.
    std::optional<Event> Next(const Source& source);

private:
    std::optional<Event> Fail(int code);
    // Takes the header from the source; false while more bytes are needed, or on a fault.
    bool ReadHeader(const Source& source, std::optional<Event>& fault);
    std::optional<Event> FinishFrame();

    const size_t m_maxMessage;
    bool m_ended = false;

    uint8_t m_head[14] = {};
    size_t m_headSize = 0;
    bool m_haveHeader = false;

    // The frame under way.
    uint8_t m_opcode = 0;
    bool m_final = false;
    uint8_t m_mask[4] = {};
    uint64_t m_length = 0;
    uint64_t m_done = 0;

    // The message its data frames build, and a control frame's bytes.
    bool m_inMessage = false;
    bool m_messageText = false;
    QByteArray m_message;
    QByteArray m_control;
};

// XORs `size` bytes with the mask as it stands `phase` bytes into its frame, a word at a time.
void Unmask(char* data, size_t size, const uint8_t mask[4], uint64_t phase);

}  // namespace websocket
