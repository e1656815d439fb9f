// A program on the runtime with an X window, as the launcher's tests need one: its X window
// (titled by its first argument) takes the input focus, and its runtime window of the same title
// reports each menu command it is given. It says on standard error when it is ready
// ("ready <title> <X window id>") and for each command ("command <value>").
#include <poll.h>

#include <cstdio>
#include <string>

#include "runtime.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

LRESULT ClientProc(HWND, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND) std::fprintf(stderr, "command %lu\n", static_cast<unsigned long>(wParam));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string title = argc > 1 ? argv[1] : "Jumpkit Test Client";
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0);
    XStoreName(display, window, title.c_str());
    long pid = getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XSelectInput(display, window, StructureNotifyMask);
    XMapWindow(display, window);
    for (XEvent event;;) {
        XNextEvent(display, &event);
        if (event.type == MapNotify) break;
    }
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);

    HWND client = CreateWindowA("Jumpkit Test Client", title.c_str(), &ClientProc, nullptr);
    ShowWindow(client, SW_SHOW);
    std::fprintf(stderr, "ready %s 0x%lx\n", title.c_str(), window);

    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {GetMessageQueueEvent(), POLLIN, 0}};
    for (;;) {
        ::poll(fds, 2, -1);
        if (fds[0].revents & (POLLHUP | POLLERR)) return 0;
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
        }
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) return 0;
            DispatchMessage(&msg);
        }
    }
}
