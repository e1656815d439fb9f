#include "web_link.h"

#include <QTimer>

#include "packet.h"
#include "plugin_table.h"

namespace {
// The largest message a phone may send: its pages send short packets only.
constexpr quint64 kMaxMessageBytes = 1024 * 1024;
// What may sit in a socket's own buffer before the rest waits in the link, where it is bounded.
constexpr qint64 kSocketRoom = 256 * 1024;
// How long a closing socket may take to finish its close handshake.
constexpr int kCloseGraceMs = 5000;

const char* const kNotPaired = "This phone is not paired with this PC.";

// Whether `message` is exactly one packet, header and payload, as a phone's page frames them.
bool IsOnePacket(const QByteArray& message) {
    const auto* bytes = reinterpret_cast<const BYTE*>(message.constData());
    const size_t size = size_t(message.size());
    if (size < PACKET_HEADER_SIZE || bytes[0] == PACKET_ESCAPE_COMMAND) return false;
    if (PacketShortLength(bytes) == PACKET_ESCAPE_LENGTH && size < PACKET_EXTENDED_HEADER_SIZE) return false;
    return PacketTotalSize(bytes) == size;
}
}  // namespace

CWebLink::CWebLink(std::string settingsFolder, SendLimits limits)
    : m_settingsFolder(std::move(settingsFolder)), m_limits(limits) {}

CWebLink::~CWebLink() { Stop(); }

bool CWebLink::Start(HWND mainWindow, ListenerSink& sink, UINT port) {
    if (m_server) return true;
    if (!GetSafeHwnd() && !Create("TavolinPCWebLink", "TavolinPC Web Link")) return false;
    const std::string disabled = "\nPhones will not be able to connect.";
    std::optional<WebCertificate> certificate = LoadOrMakeWebCertificate(m_settingsFolder);
    if (!certificate) {
        MessageBoxA(mainWindow, ("Can't create the certificate for phones in " + m_settingsFolder + "." + disabled).c_str(),
                    HOST_MESSAGE_TITLE, MB_OK);
        return false;
    }
    auto server = std::make_unique<CWebServer>([this](const WebRequest& request) { return OnRequest(request); },
                                               [this](std::unique_ptr<QWebSocket> socket) { OnSocket(std::move(socket)); });
    if (!server->Listen(quint16(port), *certificate)) {
        MessageBoxA(mainWindow, ("Can't listen for phones at port " + std::to_string(port) + "." + disabled).c_str(),
                    HOST_MESSAGE_TITLE, MB_OK);
        return false;
    }
    m_sink = &sink;
    m_server = std::move(server);
    return true;
}

void CWebLink::Stop() {
    m_server.reset();
    while (!m_connections.empty())
        Close(m_connections.begin()->first, QWebSocketProtocol::CloseCodeGoingAway, "The PC stops.");
    m_sink = nullptr;
}

void CWebLink::Revoke(const std::string& deviceId) {
    m_devices.Revoke(deviceId);
    std::vector<uint64_t> revoked;
    for (const auto& [serial, connection] : m_connections) {
        if (connection.deviceId == deviceId) revoked.push_back(serial);
    }
    for (uint64_t serial : revoked) Close(serial, QWebSocketProtocol::CloseCodePolicyViolated, kNotPaired);
}

WebResponse CWebLink::OnRequest(const WebRequest& request) {
    const WebVerdict verdict = CheckWebRequest({request.host, request.origin, request.cookie, false}, m_devices);
    if (verdict != WebVerdict::Allowed) return {403, "text/plain; charset=utf-8", kNotPaired, {}};
    return {404, "text/plain; charset=utf-8", "Not found", {}};
}

void CWebLink::OnSocket(std::unique_ptr<QWebSocket> socket) {
    const WebRequest request = CWebServer::UpgradeRequest(*socket);
    std::optional<PairedDevice> device;
    const WebVerdict verdict = CheckWebRequest({request.host, request.origin, request.cookie, true}, m_devices, &device);
    std::shared_ptr<CWebStream> link;
    if (verdict == WebVerdict::Allowed && request.path == WEB_SOCKET_PATH && m_sink) {
        m_sink->OnAcceptUserLink([&](HWND mainWindow, std::shared_ptr<UserRecord> user, LogSettings log) {
            link = CWebStream::Create(mainWindow, std::move(user), std::move(log), GetSafeHwnd(), request.peer, m_limits);
            return link;
        });
    }
    QWebSocket* raw = socket.get();
    const uint64_t serial = link ? link->Serial() : 0;
    m_connections[serial] = {std::move(socket), link, device ? device->id : std::string()};
    if (!link || link->Failed()) {
        Close(serial, QWebSocketProtocol::CloseCodePolicyViolated,
              verdict == WebVerdict::Allowed ? "The PC cannot take the phone now." : kNotPaired);
        return;
    }
    raw->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    raw->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
    QObject::connect(raw, &QWebSocket::binaryMessageReceived, raw,
                     [this, serial](const QByteArray& message) { OnMessage(serial, message); });
    QObject::connect(raw, &QWebSocket::textMessageReceived, raw, [this, serial] {
        Close(serial, QWebSocketProtocol::CloseCodeDatatypeNotSupported, "Packets come as binary messages.");
    });
    CWebServer::OnBytesSent(*raw, [this, serial] { Flush(serial); });
    QObject::connect(raw, &QWebSocket::disconnected, raw,
                     [this, serial] { Close(serial, QWebSocketProtocol::CloseCodeNormal, {}); });
    // What the link queued while it was being opened.
    Flush(serial);
}

void CWebLink::OnMessage(uint64_t serial, const QByteArray& message) {
    auto it = m_connections.find(serial);
    if (it == m_connections.end()) return;
    if (!IsOnePacket(message)) {
        Close(serial, QWebSocketProtocol::CloseCodeWrongDatatype, "A message is one packet.");
        return;
    }
    if (!it->second.link->Deliver(reinterpret_cast<const BYTE*>(message.constData()), size_t(message.size())))
        Close(serial, QWebSocketProtocol::CloseCodePolicyViolated, "Too much sent at once.");
}

void CWebLink::Flush(uint64_t serial) {
    auto it = m_connections.find(serial);
    if (it == m_connections.end()) return;
    QWebSocket& socket = *it->second.socket;
    while (CWebServer::UnsentBytes(socket) < kSocketRoom) {
        std::optional<CWebStream::Frame> frame = it->second.link->TakeFrame();
        if (!frame) break;
        socket.sendBinaryMessage(QByteArray(reinterpret_cast<const char*>(frame->data()), qsizetype(frame->size())));
    }
}

void CWebLink::Close(uint64_t serial, QWebSocketProtocol::CloseCode code, const QString& reason) {
    auto it = m_connections.find(serial);
    if (it == m_connections.end()) return;
    Connection connection = std::move(it->second);
    m_connections.erase(it);
    if (connection.link) connection.link->PeerClosed();
    // The socket goes once its close is done, or after a grace time for a phone that never answers.
    QWebSocket* socket = connection.socket.release();
    socket->disconnect();
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kCloseGraceMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    if (socket->state() == QAbstractSocket::ConnectedState) socket->close(code, reason);
    else socket->deleteLater();
}

LRESULT CWebLink::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_WEB_LINK_SEND:
        Flush(static_cast<uint64_t>(lParam));
        return 0;
    case WM_WEB_LINK_CLOSE: {
        auto it = m_connections.find(static_cast<uint64_t>(lParam));
        if (it == m_connections.end()) return 0;
        const bool destroyed = it->second.link && it->second.link->IsDestroyed();
        Close(it->first, destroyed ? QWebSocketProtocol::CloseCodeNormal : QWebSocketProtocol::CloseCodePolicyViolated,
              destroyed ? QString() : QStringLiteral("The phone does not read what the PC sends."));
        return 0;
    }
    default:
        return CFrameWnd::WindowProc(message, wParam, lParam);
    }
}
