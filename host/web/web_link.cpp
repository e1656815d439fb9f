#include "web_link.h"

#include <QNetworkInterface>

#include <ctime>
#include <fstream>

#include "packet.h"
#include "plugin_table.h"
#include "web_pages.h"

namespace {
// The largest message a phone may send: its pages send short packets only.
constexpr quint64 kMaxMessageBytes = 1024 * 1024;
// What may sit in a socket's own buffer before the rest waits in the link, where it is bounded.
constexpr qint64 kSocketRoom = 256 * 1024;
// How many times one turn fills a socket's room and sends it.
constexpr int kFlushPasses = 4;

const char* const kNotPaired = "This phone is not paired with this PC.";
constexpr char kPairingCookie[] = "tavolin_pairing";
constexpr char kCookieFlags[] = "; Path=/; Secure; HttpOnly; SameSite=Strict";
// A paired phone keeps its cookie until the user revokes it.
constexpr long kDeviceCookieSeconds = 10L * 365 * 24 * 3600;
// The pairing page's own files, which a phone loads before it is paired.
const char* const kPairingFiles[] = {"/pair.js", "/style.css"};

WebResponse Json(int status, const std::string& state) {
    return {status, "application/json", "{\"state\":\"" + state + "\"}", {}};
}

// A name for the question on the PC, from what the browser says it runs on.
std::string DeviceName(const WebRequest& request) {
    const std::string& agent = request.userAgent;
    std::string kind = "phone";
    if (agent.find("iPhone") != std::string::npos) kind = "iPhone";
    else if (agent.find("iPad") != std::string::npos) kind = "iPad";
    else if (agent.find("Android") != std::string::npos) kind = "Android phone";
    return kind + " at " + request.peer;
}

// The value of the query's parameter `name`, still encoded.
std::string QueryValue(const std::string& query, const std::string& name) {
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        if (query.compare(start, name.size() + 1, name + "=") == 0)
            return query.substr(start + name.size() + 1, end - start - name.size() - 1);
        start = end + 1;
    }
    return {};
}

// Whether `message` is exactly one packet, header and payload, as a phone's page frames them.
bool IsOnePacket(const QByteArray& message) {
    const auto* bytes = reinterpret_cast<const BYTE*>(message.constData());
    const size_t size = size_t(message.size());
    if (size < PACKET_HEADER_SIZE || bytes[0] == PACKET_ESCAPE_COMMAND) return false;
    if (PacketShortLength(bytes) == PACKET_ESCAPE_LENGTH && size < PACKET_EXTENDED_HEADER_SIZE) return false;
    return PacketTotalSize(bytes) == size;
}
}  // namespace

CWebLink::CWebLink(std::string settingsFolder, std::string pagesFolder)
    : m_settingsFolder(std::move(settingsFolder)), m_pagesFolder(std::move(pagesFolder)) {
    m_lapseTimer.setInterval(1000);
    QObject::connect(&m_lapseTimer, &QTimer::timeout, [this] { LapseRequests(); });
}

std::string PairingOfferText(const PairingOffer& offer) {
    std::string text;
    for (const std::string& url : offer.urls) text += "url " + url + "\n";
    return text + "fingerprint " + offer.fingerprint + "\n";
}

PairingOffer ParsePairingOffer(const std::string& text) {
    PairingOffer offer;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.rfind("url ", 0) == 0) offer.urls.push_back(line.substr(4));
        else if (line.rfind("fingerprint ", 0) == 0) offer.fingerprint = line.substr(12);
        start = end + 1;
    }
    return offer;
}

CWebLink::~CWebLink() {
    Stop();
    // No question may outlive the link that would take its answer.
    for (const PairingRequest& waiting : m_pairing.Lapse(CWebPairing::Clock::time_point::max())) {
        if (m_confirmation) m_confirmation->Withdraw(waiting);
    }
}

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
                                               [this](std::unique_ptr<CWebSocket> socket) { OnSocket(std::move(socket)); },
                                               kMaxMessageBytes);
    if (!server->Listen(quint16(port), *certificate)) {
        MessageBoxA(mainWindow, ("Can't listen for phones at port " + std::to_string(port) + "." + disabled).c_str(),
                    HOST_MESSAGE_TITLE, MB_OK);
        return false;
    }
    m_sink = &sink;
    m_server = std::move(server);
    m_port = port;
    m_fingerprint = certificate->shortFingerprint;
    return true;
}

void CWebLink::Stop() {
    while (!m_connections.empty())
        Close(m_connections.begin()->first, websocket::CloseGoingAway, "The PC stops.");
    m_server.reset();
    m_sink = nullptr;
}

void CWebLink::Revoke(const std::string& deviceId) {
    m_devices.Revoke(deviceId);
    std::vector<uint64_t> revoked;
    for (const auto& [serial, connection] : m_connections) {
        if (connection.deviceId == deviceId) revoked.push_back(serial);
    }
    for (uint64_t serial : revoked) Close(serial, websocket::ClosePolicyViolated, kNotPaired);
}

WebResponse CWebLink::OnRequest(const WebRequest& request) {
    if (!request.origin.empty() && !IsOwnOrigin(request.origin, request.host))
        return {403, "text/plain; charset=utf-8", kNotPaired, {}};
    if (request.path == "/pair") return OnPairPage(request);
    if (request.path == "/pair/state") return OnPairState(request);
    const WebVerdict verdict = CheckWebRequest({request.host, request.origin, request.cookie, false}, m_devices);
    bool allowed = verdict == WebVerdict::Allowed;
    if (!allowed) {
        // The pairing page's own files go to the phone whose pairing is under way.
        const std::string id(CookieValue(request.cookie, kPairingCookie));
        for (const char* file : kPairingFiles) {
            if (request.path == file && !id.empty() && m_pairing.Waiting(id)) allowed = true;
        }
    }
    if (!allowed) return {403, "text/plain; charset=utf-8", kNotPaired, {}};
    if (request.path == "/plugins.json") return PluginList();
    if (std::optional<WebResponse> page = StaticPage(m_pagesFolder, request.path)) return *page;
    return {404, "text/plain; charset=utf-8", "Not found", {}};
}

WebResponse CWebLink::OnPairPage(const WebRequest& request) {
    PairingRequest pairing;
    switch (m_pairing.UseToken(QueryValue(request.query, "t"), DeviceName(request), request.peer,
                               CWebPairing::Clock::now(), &pairing)) {
    case CWebPairing::TokenResult::Accepted:
        break;
    case CWebPairing::TokenResult::Limited:
        return {429, "text/plain; charset=utf-8", "Too many tries. Wait a minute, then pair again from the PC.", {}};
    default:
        return {403, "text/plain; charset=utf-8",
                "This pairing address does not work (any more). Pair again from the PC.", {}};
    }
    if (m_confirmation) {
        const std::string id = pairing.id;
        m_confirmation->Ask(pairing, [this, id](bool yes) { AnswerPairing(id, yes); });
    }
    m_lapseTimer.start();
    std::optional<WebResponse> page = StaticPage(m_pagesFolder, "/pair.html");
    WebResponse response = page ? *page : WebResponse{200, "text/plain; charset=utf-8", "The PC asks whether to allow this phone.", {}};
    response.headers.push_back({"Set-Cookie", std::string(kPairingCookie) + "=" + pairing.id + kCookieFlags});
    return response;
}

WebResponse CWebLink::OnPairState(const WebRequest& request) {
    const std::string id(CookieValue(request.cookie, kPairingCookie));
    if (id.empty()) return Json(403, "unknown");
    if (std::optional<PairingRequest> waiting = m_pairing.Waiting(id)) {
        WebResponse response = Json(200, "waiting");
        response.body = "{\"state\":\"waiting\",\"code\":\"" + PairingCodeText(waiting->code) + "\"}";
        return response;
    }
    std::string cookie;
    switch (m_pairing.Collect(id, CWebPairing::Clock::now(), &cookie)) {
    case CWebPairing::State::Approved: {
        WebResponse response = Json(200, "approved");
        response.headers.push_back({"Set-Cookie", std::string(DEVICE_COOKIE_NAME) + "=" + cookie + kCookieFlags +
                                                      "; Max-Age=" + std::to_string(kDeviceCookieSeconds)});
        response.headers.push_back({"Set-Cookie", std::string(kPairingCookie) + "=" + kCookieFlags + "; Max-Age=0"});
        return response;
    }
    case CWebPairing::State::Refused:
        return Json(200, "refused");
    case CWebPairing::State::Lapsed:
        return Json(200, "lapsed");
    default:
        return Json(403, "unknown");
    }
}

WebResponse CWebLink::PluginList() const {
    std::string body = "{\"plugins\":[";
    const std::vector<std::string> names = m_pluginNames ? m_pluginNames() : std::vector<std::string>();
    for (size_t i = 0; i < names.size(); ++i) {
        std::string quoted;
        for (char c : names[i]) {
            if (c == '"' || c == '\\') quoted += '\\';
            if (static_cast<unsigned char>(c) >= 0x20) quoted += c;
        }
        body += (i ? ",\"" : "\"") + quoted + "\"";
    }
    return {200, "application/json", body + "]}", {}};
}

std::optional<PairingOffer> CWebLink::StartPairing() {
    if (!m_server) return std::nullopt;
    PairingOffer offer;
    offer.fingerprint = m_fingerprint;
    const std::string token = m_pairing.NewToken(CWebPairing::Clock::now());
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() != QAbstractSocket::IPv4Protocol || address.isLoopback() || address.isLinkLocal())
            continue;
        offer.urls.push_back("https://" + address.toString().toStdString() + ":" + std::to_string(m_port) +
                             "/pair?t=" + token);
    }
    return offer;
}

bool CWebLink::ApprovePairing(unsigned code) {
    std::optional<PairingRequest> request = m_pairing.WaitingWithCode(code);
    return request && AnswerPairing(request->id, true);
}

bool CWebLink::AnswerPairing(const std::string& requestId, bool yes) {
    std::optional<PairingRequest> request = m_pairing.Waiting(requestId);
    if (!request) return false;
    std::optional<std::string> cookie;
    if (yes && !(cookie = m_devices.Pair(request->device, std::time(nullptr)))) return false;
    m_pairing.Answer(requestId, yes, cookie.value_or(std::string()));
    if (m_confirmation) m_confirmation->Withdraw(*request);
    return true;
}

void CWebLink::LapseRequests() {
    for (const PairingRequest& lapsed : m_pairing.Lapse(CWebPairing::Clock::now())) {
        if (m_confirmation) m_confirmation->Withdraw(lapsed);
    }
}

void CWebLink::OnSocket(std::unique_ptr<CWebSocket> socket) {
    const WebRequest& request = socket->Request();
    std::optional<PairedDevice> device;
    const WebVerdict verdict = CheckWebRequest({request.host, request.origin, request.cookie, true}, m_devices, &device);
    std::shared_ptr<CWebStream> link;
    if (verdict == WebVerdict::Allowed && request.path == WEB_SOCKET_PATH && m_sink) {
        m_sink->OnAcceptUserLink([&](HWND mainWindow, std::shared_ptr<UserRecord> user, LogSettings log) {
            link = CWebStream::Create(mainWindow, std::move(user), std::move(log), GetSafeHwnd(), request.peer, m_limits);
            return link;
        });
    }
    CWebSocket* raw = socket.get();
    const uint64_t serial = link ? link->Serial() : 0;
    m_connections[serial] = {std::move(socket), link, device ? device->id : std::string()};
    if (!link || link->Failed()) {
        Close(serial, websocket::ClosePolicyViolated,
              verdict == WebVerdict::Allowed ? "The PC cannot take the phone now." : kNotPaired);
        return;
    }
    raw->onMessage = [this, serial](QByteArray message, bool text) { OnMessage(serial, std::move(message), text); };
    raw->onBytesSent = [this, serial] { Flush(serial); };
    raw->onEnd = [this, serial](int code) { Close(serial, code, {}); };
    raw->Start();
    // What the link queued while it was being opened.
    Flush(serial);
}

void CWebLink::OnMessage(uint64_t serial, QByteArray message, bool text) {
    auto it = m_connections.find(serial);
    if (it == m_connections.end()) return;
    if (text) {
        Close(serial, websocket::CloseUnsupportedData, "Packets come as binary messages.");
        return;
    }
    if (!IsOnePacket(message)) {
        Close(serial, websocket::CloseInvalidPayload, "A message is one packet.");
        return;
    }
    if (!it->second.link->Deliver(std::move(message)))
        Close(serial, websocket::ClosePolicyViolated, "Too much sent at once.");
}

void CWebLink::Flush(uint64_t serial) {
    for (int pass = 0;; ++pass) {
        auto it = m_connections.find(serial);
        // Writing to the network reports bytes sent at once, which calls here again.
        if (it == m_connections.end() || it->second.flushing) return;
        // One busy phone must not keep the loop from everything else: the rest goes in a later turn.
        if (pass == kFlushPasses) {
            PostMessage(GetSafeHwnd(), WM_WEB_LINK_SEND, 0, static_cast<LPARAM>(serial));
            return;
        }
        CWebSocket& socket = *it->second.socket;
        bool sent = false;
        while (socket.UnsentBytes() < kSocketRoom) {
            std::optional<CWebStream::Frame> frame = it->second.link->TakeFrame();
            if (!frame) break;
            socket.SendBinary(*frame);
            sent = true;
        }
        if (!sent) return;
        // What this pass took goes to the network together now, not a turn or two later, and
        // what came meanwhile follows in the next pass. A failed write closes the connection.
        it->second.flushing = true;
        socket.Flush();
        it = m_connections.find(serial);
        if (it == m_connections.end()) return;
        it->second.flushing = false;
    }
}

void CWebLink::Close(uint64_t serial, int code, const std::string& reason) {
    auto it = m_connections.find(serial);
    if (it == m_connections.end()) return;
    Connection connection = std::move(it->second);
    m_connections.erase(it);
    if (connection.link) connection.link->PeerClosed();
    // The socket goes once its close is done, or after a grace time for a phone that never answers.
    CWebSocket::Close(std::move(connection.socket), code, reason);
}

LRESULT CWebLink::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_WEB_APPROVE_CODE:
        return ApprovePairing(unsigned(wParam)) ? 1 : 0;
    case WM_COPYDATA: {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (!data || data->dwData != COPYDATA_PAIR_PHONE || !data->lpData) return 0;
        std::optional<PairingOffer> offer = StartPairing();
        if (!offer) return 0;
        std::ofstream out(std::string(static_cast<const char*>(data->lpData), data->cbData), std::ios::trunc);
        out << PairingOfferText(*offer);
        return out.good() ? 1 : 0;
    }
    case WM_WEB_LINK_SEND:
        Flush(static_cast<uint64_t>(lParam));
        return 0;
    case WM_WEB_LINK_CLOSE: {
        auto it = m_connections.find(static_cast<uint64_t>(lParam));
        if (it == m_connections.end()) return 0;
        const bool destroyed = it->second.link && it->second.link->IsDestroyed();
        Close(it->first, destroyed ? websocket::CloseNormal : websocket::ClosePolicyViolated,
              destroyed ? std::string() : "The phone does not read what the PC sends.");
        return 0;
    }
    default:
        return CFrameWnd::WindowProc(message, wParam, lParam);
    }
}
