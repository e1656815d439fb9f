#include "xlib_connection.h"

#include <poll.h>

// Xlib's internal header is installed for extension libraries; it is kept to this file because
// of its macros (min, max).
#include <X11/Xlibint.h>

bool XConnectionLost(Display* display) {
    pollfd fd{ConnectionNumber(display), POLLRDHUP, 0};
    if (::poll(&fd, 1, 0) < 0) return false;
    return fd.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL);
}

void XMarkConnectionLost(Display* display) { display->flags = display->flags | XlibDisplayIOError; }
