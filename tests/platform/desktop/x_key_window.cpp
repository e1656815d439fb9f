/*
 * Opens a small window on its own connection, gives it the focus and reports the input that
 * reaches it. The constructor waits for the window to be mapped, primes Xlib's keyboard map and
 * then takes the focus; Ready() stays false if any of that fails. NextKeyPress and NextButton
 * share NextEvent, which consumes one queue and discards what was not asked for. The pointer and
 * keymap queries ask the server afresh, apart from ScreenSize, and need an open connection.
 */
#include "x_key_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <thread>

XKeyWindow::XKeyWindow(const std::string& display) {
    m_display = XOpenDisplay(display.c_str());
    if (!m_display) return;
    Window root = DefaultRootWindow(m_display);
    m_window = XCreateSimpleWindow(m_display, root, 10, 10, unsigned(Size().first), unsigned(Size().second), 0, 0, 0);
    // StructureNotifyMask brings the MapNotify awaited below. Key releases are not selected, so a
    // key pressed and released logs one event.
    XSelectInput(m_display, m_window, KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
    XMapWindow(m_display, m_window);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    XEvent event;
    while (std::chrono::steady_clock::now() < deadline) {
        // The focus must wait for this event: X answers XSetInputFocus on a window that is not
        // viewable with an error.
        if (XCheckTypedWindowEvent(m_display, m_window, MapNotify, &event)) {
            // Xlib loads its keyboard map at the first lookup and asks for map changes in a request
            // it leaves unsent; the window does it now, so no change made before its next read is missed.
            XKeyEvent probe{};
            probe.type = KeyPress;
            probe.display = m_display;
            int minCode, maxCode;
            XDisplayKeycodes(m_display, &minCode, &maxCode);
            probe.keycode = unsigned(minCode);
            char text[16];
            KeySym keysym;
            XLookupString(&probe, text, sizeof text, &keysym, nullptr);
            m_ready = Focus();
            return;
        }
        pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
        ::poll(&fd, 1, 10);
    }
}

XKeyWindow::~XKeyWindow() {
    if (m_display) XCloseDisplay(m_display);
}

bool XKeyWindow::Focus() {
    // No window manager runs, so the focus is ours once asked for.
    XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
    // The focus is read back rather than assumed, so the result is what the server holds after the
    // request.
    XSync(m_display, False);
    Window focus;
    int revert;
    XGetInputFocus(m_display, &focus, &revert);
    return focus == m_window;
}

// Callers that want one type pass it twice. The queue is drained before the deadline is checked,
// so even a zero timeout returns an event that is already there.
bool XKeyWindow::NextEvent(int type, int otherType, XEvent& event, std::chrono::milliseconds timeout) {
    if (!m_display) return false;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        while (XPending(m_display)) {
            XNextEvent(m_display, &event);
            // Served in queue order, so a key press behind this notice is looked up in the new
            // map. Without it Xlib would go on using its cached one.
            if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
            else if (event.type == type || event.type == otherType) return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
        ::poll(&fd, 1, int(left.count()));
    }
}

std::optional<XKeyWindow::Key> XKeyWindow::NextKeyPress(std::chrono::milliseconds timeout) {
    XEvent event;
    if (!NextEvent(KeyPress, KeyPress, event, timeout)) return std::nullopt;
    // The text is thrown away; the lookup is made for the keysym, which depends on the modifiers
    // in the event.
    char text[16];
    KeySym keysym = NoSymbol;
    XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
    return Key{event.xkey.keycode, keysym, event.xkey.state};
}

std::optional<XKeyWindow::ButtonEvent> XKeyWindow::NextButton(std::chrono::milliseconds timeout) {
    XEvent event;
    if (!NextEvent(ButtonPress, ButtonRelease, event, timeout)) return std::nullopt;
    return ButtonEvent{event.xbutton.button, event.type == ButtonPress};
}

std::pair<int, int> XKeyWindow::Pointer() {
    Window root, child;
    int x = -1, y = -1, wx, wy;
    unsigned mask;
    XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &x, &y, &wx, &wy, &mask);
    return {x, y};
}

std::pair<int, int> XKeyWindow::Origin() {
    int x = 0, y = 0;
    Window child;
    // Translates the window's own (0, 0) into root coordinates, which stays right if the window
    // has another parent.
    XTranslateCoordinates(m_display, m_window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
    return {x, y};
}

std::pair<int, int> XKeyWindow::ScreenSize() {
    const int screen = DefaultScreen(m_display);
    return {DisplayWidth(m_display, screen), DisplayHeight(m_display, screen)};
}

std::pair<int, int> XKeyWindow::WaitForPointer(std::pair<int, int> where, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto at = Pointer();
        // The position is read before the deadline is tested, so there is at least one reading.
        // Callers compare the result with `where` to tell arrival from timeout.
        if (at == where || std::chrono::steady_clock::now() >= deadline) return at;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

unsigned XKeyWindow::PointerMask() {
    Window root, child;
    int x, y, wx, wy;
    unsigned mask = 0;
    XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &x, &y, &wx, &wy, &mask);
    return mask;
}

std::vector<unsigned long> XKeyWindow::KeysymsOf(unsigned keycode) {
    int per = 0;
    KeySym* syms = XGetKeyboardMapping(m_display, KeyCode(keycode), 1, &per);
    // One entry for each level the server reports, NoSymbol included; a failed request gives an
    // empty list.
    std::vector<unsigned long> result(syms, syms + (syms ? per : 0));
    if (syms) XFree(syms);
    return result;
}

bool XKeyWindow::OnKeymap(unsigned long keysym) {
    int min, max, per = 0;
    XDisplayKeycodes(m_display, &min, &max);
    // Fetches all keycodes in one request, as a flat table of `per` entries a key: keycodes 8 to
    // 255 with 7 each make 248 * 7 = 1736 entries.
    KeySym* syms = XGetKeyboardMapping(m_display, KeyCode(min), max - min + 1, &per);
    bool found = false;
    for (int i = 0; syms && i < (max - min + 1) * per; ++i) found = found || syms[i] == keysym;
    if (syms) XFree(syms);
    return found;
}
