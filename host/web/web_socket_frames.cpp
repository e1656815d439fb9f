/*
 * Sorts a new connection's first bytes, works out the answer to a WebSocket upgrade and turns the
 * client's frames into events. SortArrival keeps no state: it is called again with all the bytes
 * so far until its kind is no longer Waiting, and it relies on ParseRequestHead and then
 * UpgradeAcceptKey. Once upgraded, FrameReader::Next goes round through ReadHeader, the payload
 * with Unmask, and FinishFrame. Its position stays in members, so it can stop at any byte and go
 * on at the next call. A close or a fault ends the reader for good.
 */
#include "web_socket_frames.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace websocket {
namespace {

// The sizes are compared first because std::equal reads as many characters from `b` as `a` has.
// The casts matter too: tolower is undefined for a negative char.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The result is a view into the caller's text, so it lives no longer than that text.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Whether the comma-separated header value lists `token`.
bool ListsToken(std::string_view value, std::string_view token) {
    while (!value.empty()) {
        // Without a comma find gives npos, which min turns into the whole rest. "keep-alive,
        // Upgrade" is cut at 10, then " Upgrade" is taken whole and trimmed.
        const size_t comma = std::min(value.find(','), value.size());
        if (EqualsIgnoringCase(Trimmed(value.substr(0, comma)), token)) return true;
        // The last item has no comma to skip, so the step is held to what is left and the loop
        // ends on an empty value.
        value.remove_prefix(std::min(comma + 1, value.size()));
    }
    return false;
}

// A line of a head holds no line break of its own (a lone CR or LF) nor a NUL: other readers
// would see lines where this one does not.
bool IsHeadLine(std::string_view line) { return line.find_first_of(std::string_view("\r\n\0", 3)) == line.npos; }

bool IsBase64(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/'; }

// Bit 3 divides the opcodes: 8, 9 and 10 have it, the data opcodes 0, 1 and 2 do not.
bool IsControl(uint8_t opcode) { return opcode & 0x08; }

// Codes a peer may put in its close frame.
bool IsValidCloseCode(int code) {
    // 1004 to 1006 are left out: 1005 and 1006 only describe a close locally and may not travel in
    // a frame.
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

}  // namespace

// The view points into this head's own strings and must not outlive it. A missing header and one
// with an empty value look the same to the caller.
std::string_view RequestHead::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (EqualsIgnoringCase(key, name)) return value;
    }
    return {};
}

std::optional<RequestHead> ParseRequestHead(std::string_view text) {
    RequestHead head;
    size_t end = text.find("\r\n");
    if (end == std::string_view::npos || !IsHeadLine(text.substr(0, end))) return std::nullopt;
    const std::string_view line = text.substr(0, end);
    const size_t space1 = line.find(' ');
    // Without a first space the search starts at the line's end and finds nothing, so the check of
    // `space2` covers both cases; npos + 1 would wrap to 0. For "GET /ws HTTP/1.1" the spaces are
    // at 3 and 7, and the target is the 3 characters from 4.
    const size_t space2 = line.find(' ', space1 == std::string_view::npos ? line.size() : space1 + 1);
    if (space1 == 0 || space2 == std::string_view::npos || space2 == space1 + 1 ||
        line.substr(space2 + 1).rfind("HTTP/1.", 0) != 0)
        return std::nullopt;
    head.method = line.substr(0, space1);
    head.target = line.substr(space1 + 1, space2 - space1 - 1);
    text.remove_prefix(end + 2);
    // Each turn takes one line off the text. The empty line is the only successful way out; text
    // that runs out before it is no head.
    for (;;) {
        end = text.find("\r\n");
        if (end == std::string_view::npos) return std::nullopt;
        if (end == 0) return head;
        const std::string_view field = text.substr(0, end);
        if (!IsHeadLine(field)) return std::nullopt;
        const size_t colon = field.find(':');
        // Folded lines and names with spaces are long obsolete, and a way to smuggle headers.
        if (colon == 0 || colon == std::string_view::npos || field.front() == ' ' || field.front() == '\t' ||
            field.substr(0, colon).find_first_of(" \t") != std::string_view::npos)
            return std::nullopt;
        // Only the first colon divides, so "Host: a:80" gives "Host" and "a:80".
        head.headers.emplace_back(field.substr(0, colon), Trimmed(field.substr(colon + 1)));
        text.remove_prefix(end + 2);
    }
}

std::string AcceptKey(std::string_view clientKey) {
    const std::string keyed = std::string(clientKey) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(keyed.data()), keyed.size(), digest);
    // Base64 turns the 20 digest bytes into 4 * 7 = 28 characters. The extra byte is for the NUL
    // that EVP_EncodeBlock writes but does not count in its result.
    unsigned char encoded[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
    const int length = EVP_EncodeBlock(encoded, digest, SHA_DIGEST_LENGTH);
    return std::string(reinterpret_cast<char*>(encoded), size_t(length));
}

std::optional<std::string> UpgradeAcceptKey(const RequestHead& head) {
    if (head.method != "GET" || !ListsToken(head.Header("Upgrade"), "websocket") ||
        !ListsToken(head.Header("Connection"), "Upgrade") || head.Header("Sec-WebSocket-Version") != "13")
        return std::nullopt;
    // 16 random bytes in base64: 22 characters and the padding.
    const std::string_view key = head.Header("Sec-WebSocket-Key");
    // The size is checked first, so that substr(22) and the 22 characters after begin() are within
    // the key.
    if (key.size() != 24 || key.substr(22) != "==" || !std::all_of(key.begin(), key.begin() + 22, IsBase64))
        return std::nullopt;
    return AcceptKey(key);
}

Arrival SortArrival(std::string_view seen, size_t limit, std::string_view socketPath) {
    Arrival arrival;
    const size_t lineEnd = seen.find("\r\n");
    if (lineEnd == std::string_view::npos) {
        // A line longer than the limit is the HTTP server's to refuse.
        if (seen.size() >= limit) arrival.kind = Arrival::Page;
        return arrival;
    }
    const std::string_view line = seen.substr(0, lineEnd);
    // 4 is the length of "GET ". For "/ws" the path ends at 7, and the character there must be a
    // space or '?', so that "/wsx" counts as a page.
    const size_t pathEnd = 4 + socketPath.size();
    const bool forSocket = line.rfind("GET ", 0) == 0 && line.substr(4, socketPath.size()) == socketPath &&
                           line.size() > pathEnd && (line[pathEnd] == ' ' || line[pathEnd] == '?');
    if (!forSocket) {
        arrival.kind = Arrival::Page;
        return arrival;
    }
    // The search starts at the beginning, not after the request line, as a head without headers
    // has its blank line right behind that line's own break.
    const size_t headEnd = seen.find("\r\n\r\n");
    if (headEnd == std::string_view::npos) {
        if (seen.size() >= limit) arrival.kind = Arrival::TooLarge;
        return arrival;
    }
    // Set before the head is judged, so that a bad upgrade carries its size too. Bytes in `seen`
    // beyond it are not part of the head.
    arrival.headSize = headEnd + 4;
    std::optional<RequestHead> head = ParseRequestHead(seen.substr(0, arrival.headSize));
    std::optional<std::string> accept = head ? UpgradeAcceptKey(*head) : std::nullopt;
    if (!accept) {
        arrival.kind = Arrival::BadUpgrade;
        return arrival;
    }
    arrival.kind = Arrival::Upgrade;
    arrival.head = std::move(*head);
    arrival.accept = std::move(*accept);
    return arrival;
}

// Uses the shortest of three length forms, high byte first; 126 and 127 in the second byte
// announce 2 or 8 length bytes. A binary frame of 300 bytes gets 0x82, 126, 1, 44. The mask bit
// stays clear.
size_t ServerFrameHeader(Opcode opcode, uint64_t size, uint8_t out[kMaxServerHeader]) {
    out[0] = uint8_t(0x80 | opcode);
    if (size < 126) {
        out[1] = uint8_t(size);
        return 2;
    }
    if (size < 65536) {
        out[1] = 126;
        out[2] = uint8_t(size >> 8);
        out[3] = uint8_t(size);
        return 4;
    }
    out[1] = 127;
    for (int i = 0; i < 8; ++i) out[2 + i] = uint8_t(size >> (56 - 8 * i));
    return 10;
}

void Unmask(char* data, size_t size, const uint8_t mask[4], uint64_t phase) {
    uint8_t turned[8];
    // A payload can come in pieces, so the mask is turned to where this piece starts: at phase 5
    // it begins with mask[1]. Eight bytes hold the mask twice, so each whole word starts at the
    // same point of it.
    for (int i = 0; i < 8; ++i) turned[i] = mask[(phase + uint64_t(i)) % 4];
    uint64_t word;
    std::memcpy(&word, turned, 8);
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t chunk;
        // memcpy allows any alignment of `data`, and as the mask word was loaded the same way, the
        // byte order of the machine does not matter.
        std::memcpy(&chunk, data + i, 8);
        chunk ^= word;
        std::memcpy(data + i, &chunk, 8);
    }
    for (; i < size; ++i) data[i] = char(data[i] ^ turned[i % 8]);
}

// Drops a half-built message and ends the reader, so a fault is reported once and Next gives
// nothing afterwards.
std::optional<Event> FrameReader::Fail(int code) {
    m_ended = true;
    m_message.clear();
    m_control.clear();
    return Event{Event::Failed, false, {}, code};
}

bool FrameReader::ReadHeader(const Source& source, std::optional<Event>& fault) {
    // m_headSize outlives the call, so a header that arrives in parts is continued. Asking for no
    // more than `count` leaves the payload in the source.
    auto fill = [&](size_t count) {
        while (m_headSize < count) {
            const size_t got = source(reinterpret_cast<char*>(m_head) + m_headSize, count - m_headSize);
            if (got == 0) return false;
            m_headSize += got;
        }
        return true;
    };
    if (!fill(2)) return false;
    const uint8_t length7 = m_head[1] & 0x7F;
    // The longest header is 2 + 8 + 4 = 14 bytes, just what m_head holds.
    const size_t lengthBytes = length7 == 127 ? 8 : length7 == 126 ? 2 : 0;
    if (!fill(2 + lengthBytes + 4)) return false;

    m_final = m_head[0] & 0x80;
    m_opcode = m_head[0] & 0x0F;
    m_length = length7;
    if (lengthBytes) {
        m_length = 0;
        for (size_t i = 0; i < lengthBytes; ++i) m_length = m_length << 8 | m_head[2 + i];
    }
    std::memcpy(m_mask, m_head + 2 + lengthBytes, 4);
    m_done = 0;

    // No extension was agreed, so no reserved bit may be set; a client must mask every frame.
    const bool known = m_opcode <= Binary || (m_opcode >= Close && m_opcode <= Pong);
    if ((m_head[0] & 0x70) || !(m_head[1] & 0x80) || !known || (m_length >> 63)) {
        fault = Fail(CloseProtocolError);
        return false;
    }
    if (IsControl(m_opcode)) {
        // A control frame comes whole and small. It has a buffer of its own, so a ping between two
        // fragments leaves the message under way untouched.
        if (!m_final || m_length > kMaxControlPayload) {
            fault = Fail(CloseProtocolError);
            return false;
        }
        m_control.resize(qsizetype(m_length));
    } else {
        // A continuation belongs to a message under way, and a new message waits for its end.
        if ((m_opcode == Continuation) != m_inMessage) {
            fault = Fail(CloseProtocolError);
            return false;
        }
        const size_t held = size_t(m_message.size());
        // Subtracting avoids the overflow that adding a huge length to `held` could cause, and
        // `held` never exceeds the limit. With a limit of 1000 and 600 held, a fragment may bring
        // 400.
        if (m_length > m_maxMessage - held) {
            fault = Fail(CloseTooBig);
            return false;
        }
        if (m_opcode != Continuation) {
            // Only the first fragment says whether the message is text; continuations carry opcode
            // 0.
            m_inMessage = true;
            m_messageText = m_opcode == Text;
        }
        // Room for the whole frame is made here, after the limit check, and Next fills it from the
        // source.
        m_message.resize(qsizetype(held + m_length));
    }
    m_haveHeader = true;
    return true;
}

std::optional<Event> FrameReader::FinishFrame() {
    // Both are reset before any return, so the next turn starts on a new header.
    m_haveHeader = false;
    m_headSize = 0;
    switch (m_opcode) {
    case Ping:
        return Event{Event::Ping, false, std::exchange(m_control, {}), 0};
    case Pong:
        return Event{Event::Pong, false, std::exchange(m_control, {}), 0};
    case Close: {
        m_ended = true;
        if (m_control.isEmpty()) return Event{Event::Close, false, {}, CloseNoStatus};
        const auto* bytes = reinterpret_cast<const uint8_t*>(m_control.constData());
        // The code is two bytes, high one first: 3 and 232 give 1000. A body of a single byte
        // gives 0, which is refused as invalid.
        const int code = m_control.size() >= 2 ? bytes[0] << 8 | bytes[1] : 0;
        if (!IsValidCloseCode(code)) return Fail(CloseProtocolError);
        return Event{Event::Close, false, std::exchange(m_control, {}).mid(2), code};
    }
    default:
        // A fragment that is not the last yields no event; Next then goes on to the following
        // header.
        if (!m_final) return std::nullopt;
        m_inMessage = false;
        return Event{Event::Message, m_messageText, std::exchange(m_message, {}), 0};
    }
}

std::optional<Event> FrameReader::Next(const Source& source) {
    while (!m_ended) {
        if (!m_haveHeader) {
            std::optional<Event> fault;
            // An empty `fault` means that more bytes are needed, so returning it serves both
            // outcomes.
            if (!ReadHeader(source, fault)) return fault;
        }
        // A frame without payload skips this and is finished at once.
        if (m_done < m_length) {
            // The frame's bytes are the last m_length of the message. With 600 held before, a
            // length of 400 and 100 done, writing goes on at 1000 - 400 + 100 = 700.
            char* to = IsControl(m_opcode) ? m_control.data() + m_done
                                           : m_message.data() + (size_t(m_message.size()) - m_length + m_done);
            const size_t got = source(to, size_t(m_length - m_done));
            if (got == 0) return std::nullopt;
            // m_done is the phase and must be advanced only after unmasking.
            Unmask(to, got, m_mask, m_done);
            m_done += got;
            if (m_done < m_length) continue;
        }
        if (std::optional<Event> event = FinishFrame()) return event;
    }
    return std::nullopt;
}

}  // namespace websocket
