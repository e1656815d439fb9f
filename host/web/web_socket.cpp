#include "web_socket.h"

#include <QTimer>

namespace {
// How long a closing socket may take to finish its close handshake.
constexpr int kCloseGraceMs = 5000;
// What may wait unsent for a phone before its pings go unanswered.
constexpr qint64 kPongRoom = 64 * 1024;
}  // namespace

CWebSocket::CWebSocket(QSslSocket* tls, WebRequest request, size_t maxMessage)
    : m_tls(tls), m_request(std::move(request)), m_reader(maxMessage) {
    m_tls->setParent(this);
    // Packets are small and each waits for its answer: none may wait for the next to fill a segment.
    m_tls->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QObject::connect(m_tls, &QSslSocket::readyRead, this, [this] { OnReadable(); });
    QObject::connect(m_tls, &QSslSocket::encryptedBytesWritten, this, [this] {
        if (onBytesSent) onBytesSent();
    });
    QObject::connect(m_tls, &QSslSocket::disconnected, this, [this] { End(0); });
}

CWebSocket::~CWebSocket() {
    m_tls->disconnect(this);
    m_tls->abort();
}

void CWebSocket::Start() { OnReadable(); }

void CWebSocket::End(int code) {
    if (auto end = std::exchange(onEnd, nullptr)) end(code);
}

void CWebSocket::OnReadable() {
    const websocket::FrameReader::Source source = [this](char* to, size_t room) -> size_t {
        const qint64 got = m_tls->read(to, qint64(room));
        return got > 0 ? size_t(got) : 0;
    };
    while (std::optional<websocket::Event> event = m_reader.Next(source)) {
        switch (event->kind) {
        case websocket::Event::Message:
            // A closing socket reads on only to find the phone's close.
            if (!m_closeSent && onMessage) onMessage(std::move(event->payload), event->text);
            break;
        case websocket::Event::Ping:
            // A phone that pings and does not read gets no more answers than a little room
            // holds: a pong may answer the latest ping alone.
            if (!m_closeSent && UnsentBytes() < kPongRoom)
                SendFrame(websocket::Pong, event->payload.constData(), size_t(event->payload.size()));
            break;
        case websocket::Event::Pong:
            break;
        case websocket::Event::Close:
            m_closeReceived = true;
            if (m_closeSent) {
                m_tls->disconnectFromHost();
                return;
            }
            End(event->code == websocket::CloseNoStatus ? int(websocket::CloseNormal) : event->code);
            return;
        case websocket::Event::Failed:
            if (m_closeSent) {
                m_tls->abort();
                return;
            }
            End(event->code);
            return;
        }
    }
}

void CWebSocket::SendFrame(websocket::Opcode opcode, const char* data, size_t size) {
    uint8_t head[websocket::kMaxServerHeader];
    const size_t headSize = websocket::ServerFrameHeader(opcode, size, head);
    m_tls->write(reinterpret_cast<const char*>(head), qint64(headSize));
    if (size) m_tls->write(data, qint64(size));
}

void CWebSocket::SendBinary(const QByteArray& payload) {
    SendFrame(websocket::Binary, payload.constData(), size_t(payload.size()));
}

qint64 CWebSocket::UnsentBytes() const { return m_tls->bytesToWrite() + m_tls->encryptedBytesToWrite(); }

void CWebSocket::Flush() { m_tls->flush(); }

void CWebSocket::Close(std::unique_ptr<CWebSocket> socket, int code, const std::string& reason) {
    CWebSocket* self = socket.release();
    self->onMessage = nullptr;
    self->onEnd = nullptr;
    self->onBytesSent = nullptr;
    QSslSocket* tls = self->m_tls;
    QObject::connect(tls, &QSslSocket::disconnected, self, &QObject::deleteLater);
    QTimer::singleShot(kCloseGraceMs, self, [self] { self->deleteLater(); });
    if (tls->state() != QAbstractSocket::ConnectedState) {
        self->deleteLater();
        return;
    }
    if (!self->m_closeSent) {
        self->m_closeSent = true;
        char payload[websocket::kMaxControlPayload];
        payload[0] = char(code >> 8);
        payload[1] = char(code);
        const size_t size = 2 + reason.copy(payload + 2, sizeof payload - 2);
        self->SendFrame(websocket::Close, payload, size);
    }
    // The phone closed first: its close is answered, and the host ends the connection.
    if (self->m_closeReceived) tls->disconnectFromHost();
    else tls->flush();
}
