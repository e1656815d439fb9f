/*
 * Selects root-window motion on one connection, then times a move by draining that connection's
 * event queue and sleeping on its socket until the wanted position or the time limit comes.
 */
#include "pointer_arrival.h"

#include <X11/Xlib.h>
#include <poll.h>

namespace bench {

Display* OpenPointerObserver(const std::string& display) {
    Display* observer = XOpenDisplay(display.c_str());
    if (!observer) return nullptr;
    XSelectInput(observer, DefaultRootWindow(observer), PointerMotionMask);
    // Waits until the server has handled the selection, so a move made after this returns is
    // reported; False keeps queued events.
    XSync(observer, False);
    return observer;
}

std::pair<int, int> PointerOf(Display* display) {
    Window root, child;
    int x = 0, y = 0, wx, wy;
    unsigned mask;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &wx, &wy, &mask);
    return {x, y};
}

double WaitForPointerAt(Display* observer, int x, int y, std::chrono::steady_clock::time_point start,
                        std::chrono::steady_clock::duration lostAfter) {
    using Clock = std::chrono::steady_clock;
    for (;;) {
        // Drained before sleeping, since events Xlib has already read into its queue would not
        // wake poll.
        while (XPending(observer)) {
            XEvent event;
            XNextEvent(observer, &event);
            if (event.type == MotionNotify && event.xmotion.x_root == x && event.xmotion.y_root == y)
                return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        }
        auto left = lostAfter - (Clock::now() - start);
        if (left <= Clock::duration::zero()) return -1;
        // Rounded up: 0.4 ms left waits 1 ms, where truncating to 0 would spin.
        pollfd fd{ConnectionNumber(observer), POLLIN, 0};
        ::poll(&fd, 1, int(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    }
}

}  // namespace bench
