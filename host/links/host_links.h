// The host's real transports: COM ports, and TCP on 4343 for handhelds and 4242 for network plugins.
#pragma once

#include <memory>
#include <string>

#include "async_socket.h"
#include "handheld_install.h"
#include "link_provider.h"
#include "outgoing_queue.h"

// A listener whose accept notification reaches the main frame.
class CListenSocket : public CAsyncSocket {
public:
    CListenSocket(ListenerSink& sink, bool handheld) : m_sink(sink), m_handheld(handheld) {}

protected:
    void OnAccept(int errorCode) override;

private:
    ListenerSink& m_sink;
    bool m_handheld;
};

class CHostLinks : public LinkProvider {
public:
    // COM port links offer each HotSync wake-up to `install` first.
    explicit CHostLinks(HandheldInstall& install) : m_install(install) {}

    // How much may wait for each TCP peer, for the links accepted from now on.
    void SetSendLimits(SendLimits limits) { m_sendLimits = limits; }
    // The one address both listeners bind to from their next start; empty (or 0.0.0.0) for every address.
    void SetListenAddress(std::string address) { m_listenAddress = address == "0.0.0.0" ? "" : std::move(address); }

    std::shared_ptr<CStream> CreateSerialLink(HWND mainWindow, std::shared_ptr<UserRecord> user, DWORD port,
                                              LogSettings log) override;
    std::shared_ptr<CStream> AcceptUserLink(HWND mainWindow, std::shared_ptr<UserRecord> user,
                                            LogSettings log) override;
    std::shared_ptr<CStream> AcceptPluginLink(HWND mainWindow, PluginRecord* plugin, LogSettings log) override;
    void StartListeners(HWND mainWindow, ListenerSink& sink) override;
    void StopListeners() override;
    ListenerState Listeners() const override;

private:
    SendLimits m_sendLimits;
    std::string m_listenAddress;
    HandheldInstall& m_install;
    std::unique_ptr<CListenSocket> m_handheldListener;
    std::unique_ptr<CListenSocket> m_pluginListener;
};
