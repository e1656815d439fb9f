// The HTTPS listener on the Qt main loop: pages through Qt HttpServer, WebSocket upgrades to /ws
// through the host's own framing (web_socket.h). Everything that depends on the Qt HttpServer
// version in use stays in this pair of files: later versions change this API.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "web_certificate.h"
#include "web_socket.h"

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
    using SocketHandler = std::function<void(std::unique_ptr<CWebSocket>)>;

    // `maxMessage`: the largest message a WebSocket may take.
    CWebServer(RequestHandler onRequest, SocketHandler onSocket, size_t maxMessage);
    ~CWebServer();

    // Listens on every address at `port` with TLS; false when it cannot.
    bool Listen(quint16 port, const WebCertificate& certificate);

private:
    class Server;
    class Listener;
    std::unique_ptr<Server> m_server;
    RequestHandler m_onRequest;
    SocketHandler m_onSocket;
    size_t m_maxMessage;
};
