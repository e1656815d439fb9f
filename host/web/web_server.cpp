/*
 * Serves pages and WebSockets on one TLS port by looking at each connection's first request head
 * before Qt HttpServer sees the socket. TakeNew starts watching a new socket and Sort decides:
 * wait for more, refuse, hand over to Qt HttpServer, or answer the upgrade and pass it on as a
 * CWebSocket. Each way out begins with StopWatching, so that the listener lets go before the next
 * user takes hold. Only the first head is sorted; later requests on a handed-over connection stay
 * with Qt HttpServer.
 */
#include "web_server.h"

#include <QAbstractHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTimer>

#include <string_view>

namespace {
std::string Text(const QByteArray& bytes) { return bytes.toStdString(); }

// A dual-stack listener sees IPv4 peers as mapped IPv6 addresses; users know them as IPv4.
std::string AddressText(const QHostAddress& address) {
    bool ipv4 = false;
    const quint32 v4 = address.toIPv4Address(&ipv4);
    return (ipv4 ? QHostAddress(v4) : address).toString().toStdString();
}

// The most a connection's first request head may take before the listener knows where it goes.
constexpr qint64 kMaxHead = 16 * 1024;
// How long a new connection may take to send it.
constexpr int kHeadWaitMs = 10000;
// How long a refused connection may take to read its answer.
constexpr int kRefusalGraceMs = 5000;
// StopWatching finds the timer among the socket's children by this name.
constexpr char kHeadTimer[] = "tavolin-head-wait";

}  // namespace

// Passes Qt's requests to the host's handler and writes its answers. The handler is held by
// reference, so it must outlive this object.
class CWebServer::Server : public QAbstractHttpServer {
public:
    explicit Server(RequestHandler& onRequest) : m_onRequest(onRequest) {}

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        // Filled by position, so the order must follow WebRequest's fields; Upgrade fills the same
        // ones. The query stays percent-encoded.
        WebRequest facts{Text(request.url().path().toUtf8()), Text(request.url().query(QUrl::FullyEncoded).toUtf8()),
                         Text(request.value("host")), Text(request.value("origin")), Text(request.value("cookie")),
                         Text(request.value("user-agent")), AddressText(request.remoteAddress())};
        WebResponse response = m_onRequest(facts);
        // An empty body becomes one space, so Content-Length is at least 1. This must come before
        // the length is written.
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
    RequestHandler& m_onRequest;
};

// The TLS listener under Qt HttpServer. It looks at the first request head of each connection
// (peeking, so that the bytes stay for Qt HttpServer): an upgrade to the WebSocket path goes to
// the host's own framing, everything else to Qt HttpServer as if it had come straight to it.
class CWebServer::Listener : public QSslServer {
public:
    Listener(SocketHandler& onSocket, size_t maxMessage) : m_onSocket(onSocket), m_maxMessage(maxMessage) {
        // Connected before Qt HttpServer's own handler, which then finds only what is handed over.
        QObject::connect(this, &QTcpServer::pendingConnectionAvailable, this, [this] { TakeNew(); });
    }

private:
    void TakeNew() {
        // Putting a socket back in HandOver signals a pending connection again; without this check
        // the listener would take it straight back and sort it once more.
        if (m_handingOver) return;
        while (QTcpSocket* socket = QTcpServer::nextPendingConnection()) {
            auto* tls = qobject_cast<QSslSocket*>(socket);
            if (!tls) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            // A child of the socket, so it goes when the socket does. On timeout the abort leads
            // to disconnected, which deletes the socket.
            auto* timer = new QTimer(tls);
            timer->setObjectName(kHeadTimer);
            timer->setSingleShot(true);
            QObject::connect(timer, &QTimer::timeout, tls, &QSslSocket::abort);
            timer->start(kHeadWaitMs);
            QObject::connect(tls, &QSslSocket::readyRead, this, [this, tls] { Sort(tls); });
            QObject::connect(tls, &QSslSocket::disconnected, this, [tls] { tls->deleteLater(); });
            // Bytes that came before readyRead was connected bring no signal of their own, so they
            // are looked at now.
            Sort(tls);
        }
    }

    // Decides once the request line is there, and for a WebSocket once its head is.
    void Sort(QSslSocket* tls) {
        char seen[kMaxHead];
        // Peeking takes nothing out, so each call sees the head from its start again, with
        // whatever has come since.
        const qint64 got = tls->peek(seen, kMaxHead);
        if (got <= 0) return;
        const websocket::Arrival arrival =
            websocket::SortArrival(std::string_view(seen, size_t(got)), size_t(kMaxHead), WEB_SOCKET_PATH);
        switch (arrival.kind) {
        case websocket::Arrival::Waiting:
            return;
        case websocket::Arrival::Page:
            HandOver(tls);
            return;
        case websocket::Arrival::TooLarge:
            Refuse(tls, "431 Request Header Fields Too Large", "The request is too large.");
            return;
        case websocket::Arrival::BadUpgrade:
            tls->read(qint64(arrival.headSize));
            Refuse(tls, "400 Bad Request", "A WebSocket upgrade is expected here.");
            return;
        case websocket::Arrival::Upgrade:
            // Takes out exactly the head; bytes after it already belong to the WebSocket's frames
            // and stay in the socket.
            tls->read(qint64(arrival.headSize));
            Upgrade(tls, arrival);
            return;
        }
    }

    void StopWatching(QSslSocket* tls) {
        // Drops the deletion on disconnected too, so whoever takes the socket next must see to its
        // end.
        QObject::disconnect(tls, nullptr, this, nullptr);
        // Deleted at once, as a timer left running would abort the connection in its new use.
        delete tls->findChild<QTimer*>(kHeadTimer, Qt::FindDirectChildrenOnly);
    }

    void HandOver(QSslSocket* tls) {
        StopWatching(tls);
        m_handingOver = true;
        addPendingConnection(tls);
        m_handingOver = false;
        // What was peeked has come already: Qt HttpServer hears of it as if it had come now.
        if (tls->bytesAvailable() > 0) QTimer::singleShot(0, tls, [tls] { Q_EMIT tls->readyRead(); });
    }

    void Refuse(QSslSocket* tls, const char* status, const std::string& text) {
        StopWatching(tls);
        const std::string answer = std::string("HTTP/1.1 ") + status +
                                   "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                                   std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + text;
        tls->write(answer.data(), qint64(answer.size()));
        // Connected before disconnectFromHost, which may disconnect at once. That call sends what
        // is still unwritten before closing; the timer ends a connection whose peer never lets it
        // finish.
        QObject::connect(tls, &QSslSocket::disconnected, tls, &QObject::deleteLater);
        QTimer::singleShot(kRefusalGraceMs, tls, [tls] {
            tls->abort();
            tls->deleteLater();
        });
        tls->disconnectFromHost();
    }

    void Upgrade(QSslSocket* tls, const websocket::Arrival& arrival) {
        StopWatching(tls);
        const std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                   "Sec-WebSocket-Accept: " + arrival.accept + "\r\n\r\n";
        // The 101 answer is written before the CWebSocket exists, so no frame can go out ahead of
        // it.
        tls->write(answer.data(), qint64(answer.size()));
        tls->flush();
        const websocket::RequestHead& head = arrival.head;
        const std::string_view target = head.target;
        // Without a '?' this is the target's size, giving the whole path and an empty query.
        // "/a?b=1" has it at 2, giving "/a" and "b=1".
        const size_t question = std::min(target.find('?'), target.size());
        WebRequest request{std::string(target.substr(0, question)),
                           std::string(target.substr(std::min(question + 1, target.size()))),
                           std::string(head.Header("Host")),
                           std::string(head.Header("Origin")),
                           std::string(head.Header("Cookie")),
                           std::string(head.Header("User-Agent")),
                           AddressText(tls->peerAddress())};
        // Takes the socket from its parent, so that destroying the listener does not delete it as
        // well.
        tls->setParent(nullptr);
        m_onSocket(std::make_unique<CWebSocket>(tls, std::move(request), m_maxMessage));
    }

    SocketHandler& m_onSocket;
    const size_t m_maxMessage;
    bool m_handingOver = false;
};

CWebServer::CWebServer(RequestHandler onRequest, SocketHandler onSocket, size_t maxMessage)
    : m_onRequest(std::move(onRequest)), m_onSocket(std::move(onSocket)), m_maxMessage(maxMessage) {
    // Given the member and not the parameter, which has been moved from and ends with this call,
    // while Server keeps a reference.
    m_server = std::make_unique<Server>(m_onRequest);
}

// Defined here because unique_ptr needs the complete Server to delete it.
CWebServer::~CWebServer() = default;

bool CWebServer::Listen(quint16 port, const WebCertificate& certificate) {
    QSslCertificate qtCertificate(QByteArray::fromStdString(certificate.certificatePem), QSsl::Pem);
    QSslKey key(QByteArray::fromStdString(certificate.keyPem), QSsl::Ec, QSsl::Pem);
    // A certificate or key that does not parse, or a key that is not an EC one, ends here before
    // any port is opened.
    if (qtCertificate.isNull() || key.isNull()) return false;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(qtCertificate);
    configuration.setPrivateKey(key);
    // Phones are not asked for a certificate of their own.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    auto listener = std::make_unique<Listener>(m_onSocket, m_maxMessage);
    listener->setSslConfiguration(configuration);
    // On failure, such as a port in use, the unique_ptr frees the listener and m_server stays
    // unbound. Listening comes before bind, which expects a server that already listens.
    if (!listener->listen(QHostAddress::Any, port)) return false;
    // Qt HttpServer takes the listener as its own.
    m_server->bind(listener.release());
    return true;
}
