// A phone's browser as black-box tests of the web link see it: a TLS connection to the host, an
// HTTPS request or a WebSocket upgrade with the headers a test chooses, then frames sent and read
// one by one, so a test can also send what no browser would and stop reading when it likes.
#pragma once

#include <cstdint>
#include <openssl/ssl.h>

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "packet_bytes.h"

struct WebPeer {
    std::string address;
    unsigned port = 4380;
};

struct HttpsReply {
    int status = 0;  // 0 when no answer came
    std::string headers, body;
};

// One request on a connection of its own; `headers` are whole lines ("Cookie: a=b").
HttpsReply HttpsGet(const WebPeer& peer, const std::string& path, const std::vector<std::string>& headers = {});

class WebSocketClient {
public:
    struct Upgrade {
        std::string path = "/ws";
        std::string origin;  // no Origin header when empty
        std::string cookie;  // no Cookie header when empty
    };
    WebSocketClient(const WebPeer& peer, const Upgrade& upgrade);
    ~WebSocketClient();
    WebSocketClient(const WebSocketClient&) = delete;
    WebSocketClient& operator=(const WebSocketClient&) = delete;

    // Whether the host switched protocols.
    bool Upgraded() const { return m_upgraded; }

    enum Opcode : uint8_t { Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };
    bool SendFrame(Opcode opcode, const Bytes& payload);
    // A frame as a test builds it: `first` is its first byte (FIN, reserved bits, opcode), and it
    // is masked as a browser's unless `masked` is off. SendRaw sends such bytes as they are.
    static Bytes Frame(uint8_t first, const Bytes& payload, bool masked = true);
    bool SendRaw(const Bytes& bytes);
    bool SendBinary(const Bytes& payload) { return SendFrame(Binary, payload); }
    // The next binary message, or none by the deadline or once the host has closed.
    std::optional<Bytes> Receive(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The next binary message whose first byte is `command`; others before it are kept, in
    // order, for the next calls (a plugin may greet a user before the host's acceptance).
    std::optional<Bytes> ReceiveCommand(uint8_t command, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The code of the host's close frame (1006 when the connection ended without one), or none by
    // the deadline. Messages before it are dropped.
    std::optional<int> WaitForClose(std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    struct Received {
        uint8_t opcode = 0;
        Bytes payload;
    };
    std::optional<Received> ReadFrame(std::chrono::steady_clock::time_point deadline);
    bool Fill(size_t count, std::chrono::steady_clock::time_point deadline);

    int m_fd = -1;
    SSL_CTX* m_context = nullptr;
    SSL* m_ssl = nullptr;
    bool m_upgraded = false;
    bool m_ended = false;
    std::optional<int> m_closeCode;
    // What has been read and not taken, from m_inStart on.
    Bytes m_in;
    size_t m_inStart = 0;
    std::deque<Bytes> m_held;
};
