// Where the main frame gets its transports: COM ports, accepted TCP connections and the two
// listeners. The host passes the real ones; tests pass links over memory.
#pragma once

#include <functional>
#include <memory>

#include "listener_state.h"
#include "stream.h"

class PluginRecord;

// Makes the link of a connection that a transport has accepted already, for `user`, not yet opened.
using UserLinkFactory =
    std::function<std::shared_ptr<CStream>(HWND mainWindow, std::shared_ptr<UserRecord> user, LogSettings log)>;

// The main frame, as the listeners see it.
class ListenerSink {
public:
    virtual ~ListenerSink() = default;
    virtual void OnAcceptUser() = 0;
    virtual void OnAcceptPlugin() = 0;
    // A handheld's connection from a transport that accepts on its own (the web link); it then
    // waits to say who it is like any other.
    virtual void OnAcceptUserLink(const UserLinkFactory& makeLink) = 0;
};

// The web link's listener, which the main frame starts when the settings allow it.
class WebListener {
public:
    virtual ~WebListener() = default;
    // Listens on every address at `port`, telling the user of a failure; accepts go to `sink`.
    virtual bool Start(HWND mainWindow, ListenerSink& sink, UINT port) = 0;
    // Closes the listener and every connection it accepted.
    virtual void Stop() = 0;
};

class LinkProvider {
public:
    virtual ~LinkProvider() = default;
    // A COM port link for `user`, not yet opened.
    virtual std::shared_ptr<CStream> CreateSerialLink(HWND mainWindow, std::shared_ptr<UserRecord> user, DWORD port,
                                                      LogSettings log) = 0;
    // The connection waiting on the handheld listener, as a link for `user`; null if none waits.
    virtual std::shared_ptr<CStream> AcceptUserLink(HWND mainWindow, std::shared_ptr<UserRecord> user,
                                                    LogSettings log) = 0;
    // The connection waiting on the plugin listener, as the link of `plugin`; null if none waits.
    virtual std::shared_ptr<CStream> AcceptPluginLink(HWND mainWindow, PluginRecord* plugin, LogSettings log) = 0;
    // Starts the handheld and plugin listeners, telling the user of a failure; accepts go to `sink`.
    virtual void StartListeners(HWND mainWindow, ListenerSink& sink) = 0;
    // Closes the listeners; connections already accepted stay up.
    virtual void StopListeners() = 0;
    // What listens now, and where.
    virtual ListenerState Listeners() const { return {}; }
};
