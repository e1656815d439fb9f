/*
 * Plays a user at an X server over one connection, opened by the constructor and closed by the
 * destructor. Pointer, button and key events go out as XTest fakes, and Drag is built from MoveTo
 * and Button. Those calls end in XSync, so the server has handled them on return, while KeyLater
 * just flushes. The methods use the connection unchecked, so callers must see Open() return true
 * first.
 */
#include "x_hand.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include <climits>

XHand::XHand(const std::string& display) : m_display(XOpenDisplay(display.c_str())) {}

XHand::~XHand() {
    if (m_display) XCloseDisplay(m_display);
}

std::optional<XHand::Point> XHand::WindowAt(const std::string& title) {
    Window root = DefaultRootWindow(m_display), parent, *children = nullptr;
    unsigned count = 0;
    std::optional<Point> found;
    // Looks at direct children of the root, so a window reparented into a window manager's frame
    // is not found. Children come bottom-most first: of two with the same title, the lower one
    // wins.
    if (!XQueryTree(m_display, root, &root, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        char* name = nullptr;
        // The order matters: attributes are read after the call that fills them succeeded, and
        // name stays null unless XFetchName set it.
        if (XGetWindowAttributes(m_display, children[i], &attributes) && attributes.map_state == IsViewable &&
            XFetchName(m_display, children[i], &name) && name && title == name) {
            int x = 0, y = 0;
            Window child;
            XTranslateCoordinates(m_display, children[i], root, 0, 0, &x, &y, &child);
            found = Point(x, y);
        }
        if (name) XFree(name);
    }
    if (children) XFree(children);
    return found;
}

void XHand::MoveTo(Point where) {
    XTestFakeMotionEvent(m_display, -1, where.first, where.second, CurrentTime);
    XSync(m_display, False);
}

void XHand::Button(bool down) {
    XTestFakeButtonEvent(m_display, 1, down, CurrentTime);
    XSync(m_display, False);
}

void XHand::Drag(Point from, Point to) {
    MoveTo(from);
    Button(true);
    // The stop halfway gives the program a motion with the button held before the final one: from
    // (10, 20) to (50, 40) it passes (30, 30).
    MoveTo({(from.first + to.first) / 2, (from.second + to.second) / 2});
    MoveTo(to);
    Button(false);
}

std::optional<std::string> XHand::Selection(std::chrono::milliseconds timeout) {
    // The owner answers by writing the text into a property of a window of ours.
    const Window window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
    const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
    const Atom property = XInternAtom(m_display, "TAVOLIN_SELECTION", False);
    // With no owner the server itself answers with property None, so an empty selection returns
    // without waiting for the deadline.
    XConvertSelection(m_display, XA_PRIMARY, utf8, property, window, CurrentTime);
    XFlush(m_display);
    std::optional<std::string> text;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (XEvent event;;) {
        // Checked before polling, because an event already in Xlib's queue would not wake a poll
        // on the socket.
        if (XCheckTypedWindowEvent(m_display, window, SelectionNotify, &event)) {
            Atom type;
            int format;
            unsigned long items, after;
            unsigned char* data = nullptr;
            // The length counts 32-bit units, hence the division by 4; True deletes the property
            // once read. Items are bytes at format 8, and a reply in another format yields no
            // text.
            if (event.xselection.property != None &&
                XGetWindowProperty(m_display, window, property, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format,
                                   &items, &after, &data) == Success &&
                data && format == 8)
                text = std::string(reinterpret_cast<char*>(data), items);
            if (data) XFree(data);
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
        ::poll(&fd, 1, int(left.count()));
    }
    XDestroyWindow(m_display, window);
    XSync(m_display, False);
    return text;
}

void XHand::Key(unsigned long keysym, bool shifted) {
    // A keycode stands for the whole key, so XK_A and XK_a give the same one; `shifted` decides
    // which is typed.
    const KeyCode shift = XKeysymToKeycode(m_display, XK_Shift_L);
    const KeyCode code = XKeysymToKeycode(m_display, keysym);
    if (shifted) XTestFakeKeyEvent(m_display, shift, True, CurrentTime);
    XTestFakeKeyEvent(m_display, code, True, CurrentTime);
    XTestFakeKeyEvent(m_display, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(m_display, shift, False, CurrentTime);
    XSync(m_display, False);
}

void XHand::KeyLater(unsigned long keysym, bool down, unsigned long afterMs) {
    // The server holds back this connection's later requests until the delay is over, so an XSync
    // here would wait it out.
    XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, keysym), down, afterMs);
    XFlush(m_display);
}
