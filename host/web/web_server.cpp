#include "web_server.h"

#include <QAbstractHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QPointer>

namespace {
std::string Text(const QByteArray& bytes) { return bytes.toStdString(); }

// A dual-stack listener sees IPv4 peers as mapped IPv6 addresses; users know them as IPv4.
std::string AddressText(const QHostAddress& address) {
    bool ipv4 = false;
    const quint32 v4 = address.toIPv4Address(&ipv4);
    return (ipv4 ? QHostAddress(v4) : address).toString().toStdString();
}
}  // namespace

class CWebServer::Server : public QAbstractHttpServer {
public:
    Server(RequestHandler onRequest, SocketHandler onSocket)
        : m_onRequest(std::move(onRequest)), m_onSocket(std::move(onSocket)) {
        QObject::connect(this, &QAbstractHttpServer::newWebSocketConnection, this, [this] {
            while (hasPendingWebSocketConnections()) {
                if (auto socket = nextPendingWebSocketConnection()) {
                    TakeTlsSocket(*socket);
                    m_onSocket(std::move(socket));
                }
            }
        });
    }

    // The TLS socket under `socket`, while both live.
    QSslSocket* TlsSocketOf(const QWebSocket& socket) const {
        for (const auto& [web, tls] : m_tls) {
            if (web == &socket) return tls;
        }
        return nullptr;
    }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        // Qt HttpServer 6.4 upgrades only a request it has a handler for, and the handler must
        // answer nothing: the WebSocket handshake is the answer.
        if (request.url().path() == QLatin1String(WEB_SOCKET_PATH) &&
            request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0)
            return true;
        WebRequest facts{Text(request.url().path().toUtf8()), Text(request.url().query(QUrl::FullyEncoded).toUtf8()),
                         Text(request.value("host")), Text(request.value("origin")), Text(request.value("cookie")),
                         Text(request.value("user-agent")), AddressText(request.remoteAddress())};
        WebResponse response = m_onRequest(facts);
        if (response.body.empty()) response.body.push_back(' ');
        QHttpServerResponder responder = makeResponder(request, socket);
        responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(response.status));
        responder.writeHeader("Content-Type", QByteArray::fromStdString(response.contentType));
        responder.writeHeader("Content-Length", QByteArray::number(qsizetype(response.body.size())));
        responder.writeHeader("Cache-Control", "no-store");
        for (const auto& [name, value] : response.headers)
            responder.writeHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
        responder.writeBody(QByteArray::fromStdString(response.body));
        return true;
    }

    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override {
        makeResponder(request, socket).write(QByteArray("Not found"), "text/plain",
                                             QHttpServerResponder::StatusCode::NotFound);
    }

private:
    // Qt HttpServer 6.4 leaves the TLS socket of an upgraded WebSocket a child of its own listener,
    // which would delete it under the WebSocket if the listener went first; the WebSocket is the
    // one that deletes it.
    void TakeTlsSocket(QWebSocket& socket) {
        std::erase_if(m_tls, [](const auto& entry) { return entry.first.isNull() || entry.second.isNull(); });
        for (QSslSocket* tls : findChildren<QSslSocket*>()) {
            if (tls->peerPort() == socket.peerPort() && tls->peerAddress() == socket.peerAddress() &&
                tls->localPort() == socket.localPort()) {
                tls->setParent(nullptr);
                m_tls.emplace_back(&socket, tls);
                return;
            }
        }
    }

    RequestHandler m_onRequest;
    SocketHandler m_onSocket;
    std::vector<std::pair<QPointer<QWebSocket>, QPointer<QSslSocket>>> m_tls;
};

CWebServer::CWebServer(RequestHandler onRequest, SocketHandler onSocket)
    : m_server(std::make_unique<Server>(std::move(onRequest), std::move(onSocket))) {}

CWebServer::~CWebServer() = default;

bool CWebServer::Listen(quint16 port, const WebCertificate& certificate) {
    QSslCertificate qtCertificate(QByteArray::fromStdString(certificate.certificatePem), QSsl::Pem);
    QSslKey key(QByteArray::fromStdString(certificate.keyPem), QSsl::Ec, QSsl::Pem);
    if (qtCertificate.isNull() || key.isNull()) return false;
    m_server->sslSetup(qtCertificate, key);
    return m_server->listen(QHostAddress::Any, port) == port;
}

WebRequest CWebServer::UpgradeRequest(const QWebSocket& socket) {
    const QNetworkRequest request = socket.request();
    const QUrl url = socket.requestUrl();
    return {Text(url.path().toUtf8()),
            Text(url.query(QUrl::FullyEncoded).toUtf8()),
            Text(request.rawHeader("Host")),
            socket.origin().toStdString(),
            Text(request.rawHeader("Cookie")),
            Text(request.rawHeader("User-Agent")),
            AddressText(socket.peerAddress())};
}

// Qt WebSockets 6.4 counts only what its TLS socket has not encrypted yet, which is next to
// nothing: the TLS socket holds the rest, encrypted, until the network takes it.
qint64 CWebServer::UnsentBytes(const QWebSocket& socket) const {
    const QSslSocket* tls = m_server->TlsSocketOf(socket);
    return socket.bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
}

void CWebServer::OnBytesSent(QWebSocket& socket, std::function<void()> sent) {
    if (QSslSocket* tls = m_server->TlsSocketOf(socket))
        QObject::connect(tls, &QSslSocket::encryptedBytesWritten, &socket, [sent] { sent(); });
    else
        QObject::connect(&socket, &QWebSocket::bytesWritten, &socket, [sent] { sent(); });
}
