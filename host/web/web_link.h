// The host's web link: phones reach it over HTTPS, and each paired phone's WebSocket becomes a
// handheld's link (web_stream.h). Runs on the main thread, in the host's one Qt loop.
#pragma once

#include <QWebSocket>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "frame_wnd.h"
#include "link_provider.h"
#include "paired_devices.h"
#include "web_access.h"
#include "web_server.h"
#include "web_stream.h"

// The settings key under the host's where paired phones are kept.
inline constexpr char PAIRED_PHONES_KEY[] = "Software\\Ostrel\\Tavolin\\TavolinPC\\Paired Phones";

class CWebLink : public WebListener, private CFrameWnd {
public:
    // `settingsFolder`: where the certificate is kept. `limits`: how much may wait for each phone.
    CWebLink(std::string settingsFolder, SendLimits limits = {});
    ~CWebLink() override;

    bool Start(HWND mainWindow, ListenerSink& sink, UINT port) override;
    void Stop() override;

    CPairedDevices& Devices() { return m_devices; }
    // Forgets a phone and closes its open sockets at once.
    void Revoke(const std::string& deviceId);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    struct Connection {
        std::unique_ptr<QWebSocket> socket;
        std::shared_ptr<CWebStream> link;
        std::string deviceId;
    };

    WebResponse OnRequest(const WebRequest& request);
    void OnSocket(std::unique_ptr<QWebSocket> socket);
    void OnMessage(uint64_t serial, const QByteArray& message);
    // Sends what waits for the phone while its socket has room.
    void Flush(uint64_t serial);
    void Close(uint64_t serial, QWebSocketProtocol::CloseCode code, const QString& reason);

    const std::string m_settingsFolder;
    const SendLimits m_limits;
    CPairedDevices m_devices{PAIRED_PHONES_KEY};
    std::unique_ptr<CWebServer> m_server;
    ListenerSink* m_sink = nullptr;
    std::map<uint64_t, Connection> m_connections;
};
