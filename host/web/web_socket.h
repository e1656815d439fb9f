// A phone's WebSocket on the TLS socket its upgrade came on, after the host has answered the
// upgrade: frames read as they arrive, pings answered, messages handed on whole, and what the
// host sends framed straight onto the TLS socket. Lives on the main thread.
#pragma once

#include <QObject>
#include <QSslSocket>

#include <functional>
#include <memory>
#include <string>

#include "web_socket_frames.h"

// What the web link looks at in a request or an upgrade.
struct WebRequest {
    std::string path;
    std::string query;  // after the '?', still encoded
    std::string host, origin, cookie, userAgent;
    std::string peer;   // the remote address
};

class CWebSocket : public QObject {
public:
    // Takes `tls` (connected, upgraded), whose buffer may already hold the first frames.
    CWebSocket(QSslSocket* tls, WebRequest request, size_t maxMessage);
    ~CWebSocket() override;

    const WebRequest& Request() const { return m_request; }

    // A whole message; `text` when it came as text.
    std::function<void(QByteArray message, bool text)> onMessage;
    // The phone closed, broke the protocol or went: the code to close with (the phone's own, or
    // the fault's), 0 when the connection is gone already.
    std::function<void(int code)> onEnd;
    // The network took some of what was sent.
    std::function<void()> onBytesSent;

    // Reads what came before the callbacks were set.
    void Start();
    void SendBinary(const QByteArray& payload);
    // Sent bytes the network has not taken yet, encrypted or not.
    qint64 UnsentBytes() const;
    // Hands what was sent to the network now rather than in a later turn of the loop.
    void Flush();

    // Sends a close and lets the socket go: once the phone has answered it, or after a grace
    // time for a phone that never does. No callback comes after this.
    static void Close(std::unique_ptr<CWebSocket> socket, int code, const std::string& reason);

private:
    void OnReadable();
    void SendFrame(websocket::Opcode opcode, const char* data, size_t size);
    void End(int code);

    QSslSocket* const m_tls;
    const WebRequest m_request;
    websocket::FrameReader m_reader;
    bool m_closeSent = false;
    bool m_closeReceived = false;
};
