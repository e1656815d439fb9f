// The HTTPS listener with WebSocket upgrades, on the Qt main loop. Everything that depends on the
// Qt HttpServer version in use stays in this pair of files: later versions change this API.
#pragma once

#include <QWebSocket>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "web_certificate.h"

// What the web link looks at in a request or an upgrade.
struct WebRequest {
    std::string path;
    std::string query;  // after the '?', still encoded
    std::string host, origin, cookie, userAgent;
    std::string peer;   // the remote address
};

struct WebResponse {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    // Never empty: a response without a body goes out with a type that browsers download.
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// The path that WebSocket upgrades come to.
inline constexpr char WEB_SOCKET_PATH[] = "/ws";

class CWebServer {
public:
    using RequestHandler = std::function<WebResponse(const WebRequest&)>;
    // An upgraded WebSocket; refusing it means closing it, as the upgrade has been answered already.
    using SocketHandler = std::function<void(std::unique_ptr<QWebSocket>)>;

    CWebServer(RequestHandler onRequest, SocketHandler onSocket);
    ~CWebServer();

    // Listens on every address at `port` with TLS; false when it cannot.
    bool Listen(quint16 port, const WebCertificate& certificate);

    // The upgrade request of a WebSocket it handed over.
    static WebRequest UpgradeRequest(const QWebSocket& socket);
    // Bytes the socket holds that the network has not taken yet, and a call each time it has
    // taken some: a socket's own buffer has no bound.
    qint64 UnsentBytes(const QWebSocket& socket) const;
    void OnBytesSent(QWebSocket& socket, std::function<void()> sent);

private:
    class Server;
    std::unique_ptr<Server> m_server;
};
