/*
 * Sets the X server's key repeat mode through Qt's own display connection; with no X11 application
 * object it changes nothing and returns false.
 */
#include "detectable_auto_repeat.h"

#include <QGuiApplication>

// After Qt: Xlib's macros clash with its names.
#include <X11/XKBlib.h>

bool SetDetectableAutoRepeat(bool on) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return false;
    Bool supported = False;
    return bool(XkbSetDetectableAutoRepeat(display, on, &supported)) == on && supported;
}
