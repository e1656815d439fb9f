/*
 * Makes the links that the host talks over: COM port streams on request, and TCP streams from two
 * listening sockets. An incoming connection is only announced to the sink; it is taken when
 * AcceptUserLink or AcceptPluginLink calls Accept on the matching listener. StartListeners must
 * have succeeded for that listener first, and the sink must outlive both, as they keep a reference
 * to it.
 */
#include "host_links.h"

#include <sys/socket.h>

#include <string>

#include "plugin_socket_stream.h"
#include "plugin_table.h"
#include "serial_stream.h"
#include "socket_io.h"

void CListenSocket::OnAccept(int) {
    if (m_handheld) m_sink.OnAcceptUser();
    else m_sink.OnAcceptPlugin();
}

std::shared_ptr<CStream> CHostLinks::CreateSerialLink(HWND mainWindow, std::shared_ptr<UserRecord> user, DWORD port,
                                                      LogSettings log) {
    // The address of a reference is never null, so each link made here has an install to offer a
    // wake-up to; that object must outlive the links.
    return CSerialStream::Create(mainWindow, std::move(user), port, std::move(log), &m_install);
}

std::shared_ptr<CStream> CHostLinks::AcceptUserLink(HWND mainWindow, std::shared_ptr<UserRecord> user, LogSettings log) {
    int fd = m_handheldListener ? m_handheldListener->Accept() : -1;
    if (fd < 0) return nullptr;
    // The stream takes over the descriptor and closes it in its destructor.
    return CSocketStream::Create(fd, mainWindow, std::move(user), std::move(log), m_sendLimits);
}

std::shared_ptr<CStream> CHostLinks::AcceptPluginLink(HWND mainWindow, PluginRecord* plugin, LogSettings log) {
    int fd = m_pluginListener ? m_pluginListener->Accept() : -1;
    if (fd < 0) return nullptr;
    return CPluginSocketStream::Create(fd, mainWindow, plugin, std::move(log), m_sendLimits);
}

namespace {
// Creates and starts one listener, or tells the user why network connections are off.
std::unique_ptr<CListenSocket> Listen(HWND mainWindow, ListenerSink& sink, bool handheld, UINT port,
                                      const std::string& address) {
    const std::string server = handheld ? "Tavolin PDA Server Socket." : "Tavolin Plugin Server Socket.";
    const std::string disabled =
        handheld ? "Network Connections will be disabled." : "Network Plugin Connections will be disabled.";
    auto listener = std::make_unique<CListenSocket>(sink, handheld);
    const char* failed = nullptr;
    if (!listener->Create(port, address.c_str())) failed = "Can't create ";
    // A deeper queue than the historical 5: a burst of handhelds connecting at once would
    // otherwise sit half-open in the kernel for seconds.
    else if (!listener->Listen(SOMAXCONN)) failed = "Can't listen at ";
    if (!failed) return listener;
    // The error is read while the listener still exists, since returning destroys it.
    const std::string text = failed + server + "\n" + disabled + "\nError: " + std::to_string(listener->GetLastError());
    MessageBoxA(mainWindow, text.c_str(), HOST_MESSAGE_TITLE, MB_OK);
    return nullptr;
}
}  // namespace

void CHostLinks::StartListeners(HWND mainWindow, ListenerSink& sink) {
    // Call StopListeners before starting again: the assignment releases an old listener only after
    // the new one has tried to bind the same port.
    m_handheldListener = Listen(mainWindow, sink, true, HANDHELD_PORT, m_listenAddress);
    // Without the handheld listener the plugin port is not tried either.
    if (m_handheldListener) m_pluginListener = Listen(mainWindow, sink, false, PLUGIN_PORT, m_listenAddress);
}

ListenerState CHostLinks::Listeners() const {
    ListenerState state{m_handheldListener != nullptr, m_pluginListener != nullptr, m_listenAddress, {}};
    // An empty address means listening on every interface, so the PC's own addresses are listed;
    // with one fixed address the list stays empty.
    if (state.address.empty()) state.pcAddresses = LocalIPv4Addresses();
    return state;
}

void CHostLinks::StopListeners() {
    m_handheldListener.reset();
    m_pluginListener.reset();
}
