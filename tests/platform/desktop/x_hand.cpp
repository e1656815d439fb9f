#include "x_hand.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

XHand::XHand(const std::string& display) : m_display(XOpenDisplay(display.c_str())) {}

XHand::~XHand() {
    if (m_display) XCloseDisplay(m_display);
}

std::optional<XHand::Point> XHand::WindowAt(const std::string& title) {
    Window root = DefaultRootWindow(m_display), parent, *children = nullptr;
    unsigned count = 0;
    std::optional<Point> found;
    if (!XQueryTree(m_display, root, &root, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        char* name = nullptr;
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

void XHand::Key(unsigned long keysym, bool shifted) {
    const KeyCode shift = XKeysymToKeycode(m_display, XK_Shift_L);
    const KeyCode code = XKeysymToKeycode(m_display, keysym);
    if (shifted) XTestFakeKeyEvent(m_display, shift, True, CurrentTime);
    XTestFakeKeyEvent(m_display, code, True, CurrentTime);
    XTestFakeKeyEvent(m_display, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(m_display, shift, False, CurrentTime);
    XSync(m_display, False);
}

void XHand::KeyLater(unsigned long keysym, bool down, unsigned long afterMs) {
    XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, keysym), down, afterMs);
    XFlush(m_display);
}
