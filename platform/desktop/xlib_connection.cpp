#include "xlib_connection.h"

#include <poll.h>

// Xlib's internal header is installed for extension libraries; it is kept to this file because
// of its macros (min, max).
#include <X11/Xlibint.h>

XConnection XConnectionState(Display* display) {
    pollfd fd{ConnectionNumber(display), POLLIN | POLLRDHUP, 0};
    if (::poll(&fd, 1, 0) < 0) return XConnection::Quiet;
    if (fd.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) return XConnection::Lost;
    return fd.revents & POLLIN ? XConnection::Readable : XConnection::Quiet;
}

void XMarkConnectionLost(Display* display) { display->flags = display->flags | XlibDisplayIOError; }
