#include "xlib_connection.h"

#include <poll.h>

#include <algorithm>
#include <mutex>
#include <vector>

// Xlib's internal header is installed for extension libraries; it is kept to this file because
// of its macros (min, max).
#include <X11/Xlibint.h>

XConnection XConnectionState(Display* display) {
    pollfd fd{ConnectionNumber(display), POLLIN | POLLRDHUP, 0};
    if (::poll(&fd, 1, 0) < 0) return XConnection::Quiet;
    // Tested before POLLIN: a closed connection with replies still unread counts as Lost, not
    // Readable.
    if (fd.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) return XConnection::Lost;
    return fd.revents & POLLIN ? XConnection::Readable : XConnection::Quiet;
}

void XMarkConnectionLost(Display* display) { display->flags = display->flags | XlibDisplayIOError; }

namespace {

// Opens and closes take turns under the first; the second guards the list, which Xlib's handlers
// read from inside a close.
std::mutex g_openCloseMutex;
std::mutex g_connectionsMutex;
std::vector<Display*> g_connections;
XIOErrorHandler g_previousIOHandler = nullptr;
XErrorHandler g_previousErrorHandler = nullptr;

bool WatchedLocked(Display* d) { return std::find(g_connections.begin(), g_connections.end(), d) != g_connections.end(); }

int OnConnectionLost(Display* d) {
    XIOErrorHandler previous;
    {
        std::lock_guard lock(g_connectionsMutex);
        if (WatchedLocked(d)) return 0;
        previous = g_previousIOHandler;
    }
    // Called with the mutex released, as the earlier handler may never return or may call back in
    // here.
    return previous ? previous(d) : 0;
}

int OnProtocolError(Display* d, XErrorEvent* error) {
    XErrorHandler previous;
    {
        std::lock_guard lock(g_connectionsMutex);
        if (WatchedLocked(d)) return 0;
        previous = g_previousErrorHandler;
    }
    return previous ? previous(d, error) : 0;
}

}  // namespace

Display* OpenXDisplay(const char* displayName, void (*onLost)(Display*, void*), void* context) {
    static std::once_flag threadsInitialised;
    std::call_once(threadsInitialised, [] { XInitThreads(); });
    std::lock_guard turn(g_openCloseMutex);
    Display* display = XOpenDisplay(displayName);
    if (!display) return nullptr;
    std::lock_guard lock(g_connectionsMutex);
    if (g_connections.empty()) {
        g_previousIOHandler = XSetIOErrorHandler(&OnConnectionLost);
        g_previousErrorHandler = XSetErrorHandler(&OnProtocolError);
    }
    g_connections.push_back(display);
    XSetIOErrorExitHandler(display, onLost, context);
    return display;
}

void CloseXDisplay(Display* display, bool lost) {
    if (!display) return;
    std::lock_guard turn(g_openCloseMutex);
    // Closing flushes, which on a connection the server has closed takes Xlib's way out.
    if (lost || XConnectionState(display) == XConnection::Lost) XMarkConnectionLost(display);
    XCloseDisplay(display);
    std::lock_guard lock(g_connectionsMutex);
    auto it = std::find(g_connections.begin(), g_connections.end(), display);
    if (it == g_connections.end()) return;
    g_connections.erase(it);
    if (!g_connections.empty()) return;
    // Somebody installed a handler after ours: theirs stays.
    XIOErrorHandler currentIO = XSetIOErrorHandler(g_previousIOHandler);
    if (currentIO != &OnConnectionLost) XSetIOErrorHandler(currentIO);
    XErrorHandler current = XSetErrorHandler(g_previousErrorHandler);
    if (current != &OnProtocolError) XSetErrorHandler(current);
}
