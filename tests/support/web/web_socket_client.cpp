/*
 * Opens TLS connections to a peer, sends an HTTPS GET or a WebSocket upgrade over them, and reads
 * what comes back against deadlines. Bytes come in through ReadSome: ReadHead and HttpsGet call it
 * directly, and Fill calls it for frames. What arrives behind the upgrade's HTTP head starts off
 * m_in, from which ReadFrame cuts whole frames. Receive picks out the binary ones and notes a
 * close, and ReceiveCommand parks the messages it passed over in m_held, which Receive serves
 * before it reads any more. Once m_ended is set, Fill reads no further.
 */
#include "web_socket_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>

namespace {
using Clock = std::chrono::steady_clock;

// A blocking TLS client that takes any certificate: the host's is self-signed.
struct Tls {
    int fd = -1;
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
};

// `ssl` alone tells success: it is null when the connect or the handshake failed. The descriptor,
// and after a failed handshake the context too, are still set then, so the result must go to
// TlsClose either way.
Tls TlsConnect(const WebPeer& peer) {
    // A host that closes while a test still writes must fail the write, not end the test.
    static const bool pipeIgnored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)pipeIgnored;
    Tls tls;
    tls.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(peer.port));
    ::inet_pton(AF_INET, peer.address.c_str(), &address.sin_addr);
    if (::connect(tls.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return tls;
    int on = 1;
    ::setsockopt(tls.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A host that stops reading must not hang the test in a write.
    timeval limit{10, 0};
    ::setsockopt(tls.fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    tls.context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(tls.context, SSL_VERIFY_NONE, nullptr);
    // Whole records in one read each, not a header and then its body.
    SSL_CTX_set_read_ahead(tls.context, 1);
    SSL_CTX_set_default_read_buffer_len(tls.context, 64 * 1024);
    tls.ssl = SSL_new(tls.context);
    SSL_set_fd(tls.ssl, tls.fd);
    if (SSL_connect(tls.ssl) != 1) {
        SSL_free(tls.ssl);
        tls.ssl = nullptr;
    }
    return tls;
}

// Accepts a connection that got only part of the way, releasing just what was set. SSL_set_fd
// leaves the socket to the caller, so it is closed separately from the SSL object. The reset makes
// a second call harmless.
void TlsClose(Tls& tls) {
    if (tls.ssl) SSL_free(tls.ssl);
    if (tls.context) SSL_CTX_free(tls.context);
    if (tls.fd >= 0) ::close(tls.fd);
    tls = {};
}

bool WriteAll(SSL* ssl, const void* data, size_t size) {
    size_t written = 0;
    return size == 0 || (SSL_write_ex(ssl, data, size, &written) == 1 && written == size);
}

// Some bytes, waiting until the deadline: their count, 0 when none came by then, -1 once the
// connection has ended.
long ReadSome(SSL* ssl, int fd, uint8_t* buffer, size_t room, Clock::time_point deadline) {
    for (;;) {
        // Read ahead, OpenSSL may hold whole records it has not decrypted yet.
        if (!SSL_has_pending(ssl)) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // The time left is cut to whole milliseconds, so less than one counts as passed.
            if (left <= 0) return 0;
            pollfd wait{fd, POLLIN, 0};
            int ready = ::poll(&wait, 1, int(left));
            if (ready < 0) return -1;
            // A poll that times out goes round again, so that the check above alone decides when
            // the deadline is over.
            if (ready == 0) continue;
        }
        size_t got = 0;
        if (SSL_read_ex(ssl, buffer, room, &got) == 1) return long(got);
        // Records that carry no data (a session ticket, say) leave nothing to read yet.
        if (SSL_get_error(ssl, 0) != SSL_ERROR_WANT_READ) return -1;
    }
}

// Reads the head of an HTTP answer; what came after it stays in `rest`.
std::string ReadHead(SSL* ssl, int fd, Bytes& rest, Clock::time_point deadline) {
    std::string text;
    uint8_t buffer[4096];
    for (;;) {
        // The blank line can be split between two reads, so the search runs over all the text so
        // far, not just the newest piece.
        size_t end = text.find("\r\n\r\n");
        if (end != std::string::npos) {
            rest.assign(text.begin() + std::ptrdiff_t(end + 4), text.end());
            // Keeps the line end of the last header, so each header line in the result ends in
            // CRLF.
            return text.substr(0, end + 2);
        }
        long got = ReadSome(ssl, fd, buffer, sizeof buffer, deadline);
        // A deadline and a lost connection look the same here: an empty head, which StatusOf turns
        // into 0.
        if (got <= 0) return {};
        text.append(reinterpret_cast<char*>(buffer), size_t(got));
    }
}

// The code starts at offset 9, behind "HTTP/1.1 ": for "HTTP/1.1 101 Switching", atoi reads 101
// and stops at the space. A head that is too short or begins otherwise gives 0.
int StatusOf(const std::string& head) {
    return head.size() > 12 && head.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(head.c_str() + 9) : 0;
}
}  // namespace

HttpsReply HttpsGet(const WebPeer& peer, const std::string& path, const std::vector<std::string>& headers) {
    Tls tls = TlsConnect(peer);
    HttpsReply reply;
    if (tls.ssl) {
        std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + peer.address + ":" + std::to_string(peer.port) +
                              "\r\nConnection: close\r\n";
        for (const std::string& line : headers) request += line + "\r\n";
        request += "\r\n";
        // One deadline for head and body together; connecting comes before it and is not counted.
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        Bytes rest;
        if (WriteAll(tls.ssl, request.data(), request.size())) {
            reply.headers = ReadHead(tls.ssl, tls.fd, rest, deadline);
            reply.status = StatusOf(reply.headers);
            // The read that completed the head may have brought the start of the body along.
            reply.body.assign(rest.begin(), rest.end());
            // The body ends where its length says, or with the connection when no length is given.
            size_t length = std::string::npos;
            // The leading CRLF ties the match to the start of a header line, so a longer name that
            // ends the same way is not taken for it.
            for (const char* name : {"\r\nContent-Length: ", "\r\ncontent-length: "}) {
                if (size_t at = reply.headers.find(name); at != std::string::npos)
                    length = std::stoul(reply.headers.substr(at + std::strlen(name)));
            }
            uint8_t buffer[4096];
            // Running out of time or losing the connection ends the loop too, and the reply then
            // carries the part of the body that came.
            for (long got; reply.body.size() < length &&
                           (got = ReadSome(tls.ssl, tls.fd, buffer, sizeof buffer, deadline)) > 0;)
                reply.body.append(reinterpret_cast<char*>(buffer), size_t(got));
        }
    }
    TlsClose(tls);
    return reply;
}

WebSocketClient::WebSocketClient(const WebPeer& peer, const Upgrade& upgrade) {
    Tls tls = TlsConnect(peer);
    // Taken over before the first early return, so the destructor releases them however far the
    // upgrade gets.
    m_fd = tls.fd;
    m_context = tls.context;
    m_ssl = tls.ssl;
    // With m_ssl null, SendRaw returns false and ReadFrame returns none, so a failed connection
    // needs no other flag.
    if (!m_ssl) return;
    std::string request = "GET " + upgrade.path + " HTTP/1.1\r\nHost: " + peer.address + ":" +
                          std::to_string(peer.port) +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
    if (!upgrade.origin.empty()) request += "Origin: " + upgrade.origin + "\r\n";
    if (!upgrade.cookie.empty()) request += "Cookie: " + upgrade.cookie + "\r\n";
    request += "\r\n";
    if (!WriteAll(m_ssl, request.data(), request.size())) return;
    // The leftover goes straight into m_in: a host may send its first frame right behind the head,
    // and it would be lost otherwise.
    const std::string head = ReadHead(m_ssl, m_fd, m_in, Clock::now() + std::chrono::seconds(10));
    m_upgraded = StatusOf(head) == 101;
}

WebSocketClient::~WebSocketClient() {
    Tls tls{m_fd, m_context, m_ssl};
    TlsClose(tls);
}

Bytes WebSocketClient::Frame(uint8_t first, const Bytes& payload, bool masked) {
    const size_t size = payload.size();
    const uint8_t maskBit = masked ? 0x80 : 0;
    // 14 bytes is the longest head: 2 fixed, 8 of extended length and 4 of mask.
    uint8_t head[14] = {first};
    size_t headSize = 2;
    if (size < 126) {
        head[1] = uint8_t(maskBit | size);
    } else if (size < 65536) {
        // 126 announces a 16-bit length, high byte first: 300 bytes are sent as 126, 0x01, 0x2C.
        head[1] = maskBit | 126;
        head[2] = uint8_t(size >> 8);
        head[3] = uint8_t(size);
        headSize = 4;
    } else {
        // 127 announces a 64-bit length, high byte first: 70000 is 0x11170, so the last three of
        // its eight bytes are 0x01, 0x11, 0x70.
        head[1] = maskBit | 127;
        for (int i = 0; i < 8; ++i) head[2 + i] = uint8_t(uint64_t(size) >> (56 - 8 * i));
        headSize = 10;
    }
    // The four mask bytes are doubled to fill a word. Unmasked, they stay zero and the XOR below
    // changes nothing, so the same loops serve as a plain copy.
    uint8_t mask[8] = {};
    if (masked) {
        RAND_bytes(mask, 4);
        std::memcpy(mask + 4, mask, 4);
        std::memcpy(head + headSize, mask, 4);
        headSize += 4;
    }
    Bytes frame(headSize + size);
    std::memcpy(frame.data(), head, headSize);
    // A browser masks a word at a time; a byte at a time would make this end the slow one.
    uint64_t word, maskWord;
    std::memcpy(&maskWord, mask, 8);
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        // Copied through memcpy because the payload's place in the frame, behind a head of varying
        // size, need not be aligned for a word.
        std::memcpy(&word, payload.data() + i, 8);
        word ^= maskWord;
        std::memcpy(frame.data() + headSize + i, &word, 8);
    }
    // `i` is a multiple of 8 here, so `i % 4` carries the mask on in step with the words before.
    for (; i < size; ++i) frame[headSize + i] = payload[i] ^ mask[i % 4];
    return frame;
}

bool WebSocketClient::SendFrame(Opcode opcode, const Bytes& payload) {
    // As a browser does: one final frame, masked.
    return SendRaw(Frame(uint8_t(0x80 | opcode), payload));
}

bool WebSocketClient::SendRaw(const Bytes& bytes) { return m_ssl && WriteAll(m_ssl, bytes.data(), bytes.size()); }

// Makes at least `count` untaken bytes available from m_inStart on. It may move or reallocate
// m_in, so pointers into it must be taken again after each call. After a false return the bytes
// already read stay held, and a later call goes on from them.
bool WebSocketClient::Fill(size_t count, Clock::time_point deadline) {
    // Read straight onto the end of what is held; what the frames before took is dropped only
    // when it is the larger part, so a stream of frames is not moved up each time.
    while (m_in.size() - m_inStart < count) {
        if (m_ended) return false;
        // With 20000 bytes held and 12000 of them taken, the other 8000 move to the front; with
        // only 9000 taken, nothing moves.
        if (m_inStart > m_in.size() / 2) {
            m_in.erase(m_in.begin(), m_in.begin() + std::ptrdiff_t(m_inStart));
            m_inStart = 0;
        }
        const size_t held = m_in.size();
        // Asks for at least 16384 bytes even when a frame head needs two, so one read can bring in
        // several small frames.
        const size_t room = std::max<size_t>(count - (held - m_inStart), 16384);
        m_in.resize(held + room);
        const long got = ReadSome(m_ssl, m_fd, m_in.data() + held, room, deadline);
        // Cuts off the room that was not filled, all of it when nothing came, so that m_in holds
        // only bytes really read.
        m_in.resize(held + size_t(std::max(got, 0L)));
        // Only a lost connection is final; after a mere timeout the next call may read again.
        if (got < 0) m_ended = true;
        if (got <= 0) return false;
    }
    return true;
}

// Nothing is taken from m_in until the whole frame is there, so a deadline that passes in
// mid-frame loses nothing: the next call parses the same frame from its first byte.
std::optional<WebSocketClient::Received> WebSocketClient::ReadFrame(Clock::time_point deadline) {
    if (!m_ssl || !Fill(2, deadline)) return std::nullopt;
    const uint8_t* in = m_in.data() + m_inStart;
    // The top bit, the mask flag, is cut off, and the payload is returned as it came, since a
    // server sends its frames unmasked.
    size_t length = in[1] & 0x7F, header = 2;
    if (length == 126) {
        if (!Fill(4, deadline)) return std::nullopt;
        in = m_in.data() + m_inStart;
        length = size_t(in[2]) << 8 | in[3];
        header = 4;
    } else if (length == 127) {
        if (!Fill(10, deadline)) return std::nullopt;
        in = m_in.data() + m_inStart;
        length = 0;
        for (int i = 2; i < 10; ++i) length = length << 8 | in[i];
        header = 10;
    }
    if (!Fill(header + length, deadline)) return std::nullopt;
    in = m_in.data() + m_inStart;
    Received frame{uint8_t(in[0] & 0x0F), Bytes(in + header, in + header + length)};
    m_inStart += header + length;
    // Starting over at the front when all is taken saves Fill from moving bytes later.
    if (m_inStart == m_in.size()) {
        m_in.clear();
        m_inStart = 0;
    }
    return frame;
}

// A held message is returned whatever the timeout, even after the connection has ended.
std::optional<Bytes> WebSocketClient::Receive(std::chrono::milliseconds timeout) {
    if (!m_held.empty()) {
        Bytes message = std::move(m_held.front());
        m_held.pop_front();
        return message;
    }
    const auto deadline = Clock::now() + timeout;
    while (std::optional<Received> frame = ReadFrame(deadline)) {
        // Frames that are neither binary nor close are dropped and the wait goes on; a ping gets
        // no pong.
        if (frame->opcode == Binary) return std::move(frame->payload);
        if (frame->opcode == Close) {
            // The code is the first two payload bytes, high one first: 0x03, 0xE8 is 1000. A close
            // frame without them is given 1005, the standard's code for no status received.
            m_closeCode = frame->payload.size() >= 2 ? frame->payload[0] << 8 | frame->payload[1] : 1005;
            m_ended = true;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<Bytes> WebSocketClient::ReceiveCommand(uint8_t command, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // Kept apart from m_held during the search: put back there at once, a message would be handed
    // out by the very next Receive again.
    std::vector<Bytes> before;
    std::optional<Bytes> found;
    // Each Receive gets what is left of the one deadline, clamped to zero, at which held messages
    // are still looked through.
    while (std::optional<Bytes> message = Receive(std::chrono::duration_cast<std::chrono::milliseconds>(
               std::max(deadline - Clock::now(), Clock::duration::zero())))) {
        if (!message->empty() && (*message)[0] == command) {
            found = std::move(message);
            break;
        }
        before.push_back(std::move(*message));
    }
    // Put back in front, because what m_held still contains arrived later: looking for B among A,
    // B, C leaves A, C. This runs on a timeout too, so a failed search loses no message.
    m_held.insert(m_held.begin(), std::make_move_iterator(before.begin()), std::make_move_iterator(before.end()));
    return found;
}

std::optional<int> WebSocketClient::WaitForClose(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!m_closeCode && !m_ended && Clock::now() < deadline)
        Receive(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    // Looked at before m_ended, because a close frame sets both; 1006 is left for a connection
    // that ended without one.
    if (m_closeCode) return m_closeCode;
    if (m_ended) return 1006;
    return std::nullopt;
}
