// The host's web link: phones reach it over HTTPS, and each paired phone's WebSocket becomes a
// handheld's link (web_stream.h). Runs on the main thread, in the host's one Qt loop.
#pragma once

#include <QTimer>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frame_wnd.h"
#include "link_provider.h"
#include "paired_devices.h"
#include "pairing_confirmation.h"
#include "web_access.h"
#include "web_pairing.h"
#include "web_server.h"
#include "web_stream.h"

// The settings key under the host's where paired phones are kept.
inline constexpr char PAIRED_PHONES_KEY[] = "Software\\Ostrel\\Tavolin\\TavolinPC\\Paired Phones";

// The web link's window, which other processes of the user find while it runs.
inline constexpr char WEB_LINK_WINDOW_CLASS[] = "TavolinPCWebLink";
// Sent to it by `tavolinpc --approve <code>`: wParam the code; 1 when a phone waited with it.
constexpr UINT WM_WEB_APPROVE_CODE = 5382;
// WM_COPYDATA's dwData from `tavolinpc --pair`: lpData the path of a file (not NUL-terminated)
// for the pairing offer as text; 1 when it was written.
constexpr DWORD_PTR COPYDATA_PAIR_PHONE = 0x7450;

// What the PC shows to pair a phone: an address for each of its LAN addresses, each with the
// same one-time token, and the certificate's short fingerprint.
struct PairingOffer {
    std::vector<std::string> urls;
    std::string fingerprint;
};
// The offer as lines ("url <url>", "fingerprint <text>"), and back.
std::string PairingOfferText(const PairingOffer& offer);
PairingOffer ParsePairingOffer(const std::string& text);

class CWebLink : public WebListener, private CFrameWnd {
public:
    // `settingsFolder`: where the certificate is kept; `pagesFolder`: the pages, with its trailing slash.
    CWebLink(std::string settingsFolder, std::string pagesFolder);
    // How much may wait for each phone, for the sockets accepted from now on.
    void SetSendLimits(SendLimits limits) { m_limits = limits; }
    ~CWebLink() override;

    bool Start(HWND mainWindow, ListenerSink& sink, UINT port) override;
    void Stop() override;

    CPairedDevices& Devices() { return m_devices; }
    // Forgets a phone and closes its open sockets at once.
    void Revoke(const std::string& deviceId);

    // ---- pairing ----
    // The names of the host's plugins, for the phone's first page.
    void SetPluginNames(std::function<std::vector<std::string>()> names) { m_pluginNames = std::move(names); }
    // Who asks the user; null asks no one, and only a code approves.
    void SetConfirmation(PairingConfirmation* confirmation) { m_confirmation = confirmation; }
    // A new one-time token for the offer; nothing while the link is not listening.
    std::optional<PairingOffer> StartPairing();
    // The user's answer for a waiting request, by its code or by its id.
    bool ApprovePairing(unsigned code);
    bool AnswerPairing(const std::string& requestId, bool yes);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    struct Connection {
        std::unique_ptr<CWebSocket> socket;
        std::shared_ptr<CWebStream> link;
        std::string deviceId;
        bool flushing = false;
    };

    WebResponse OnRequest(const WebRequest& request);
    WebResponse OnPairPage(const WebRequest& request);
    WebResponse OnPairState(const WebRequest& request);
    WebResponse PluginList() const;
    // Closes the questions of requests whose time is up.
    void LapseRequests();
    void OnSocket(std::unique_ptr<CWebSocket> socket);
    void OnMessage(uint64_t serial, QByteArray message, bool text);
    // Sends what waits for the phone while its socket has room.
    void Flush(uint64_t serial);
    void Close(uint64_t serial, int code, const std::string& reason);

    const std::string m_settingsFolder;
    const std::string m_pagesFolder;
    SendLimits m_limits;
    CPairedDevices m_devices{PAIRED_PHONES_KEY};
    std::unique_ptr<CWebServer> m_server;
    UINT m_port = 0;
    std::string m_fingerprint;
    CWebPairing m_pairing;
    PairingConfirmation* m_confirmation = nullptr;
    std::function<std::vector<std::string>()> m_pluginNames;
    QTimer m_lapseTimer;
    ListenerSink* m_sink = nullptr;
    std::map<uint64_t, Connection> m_connections;
};
