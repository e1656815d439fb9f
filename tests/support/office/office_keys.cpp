/*
 * Finds a window by its title and class, brings it to the front and then fakes the key press.
 * XTest events name no window and go to whichever has the focus, so the key is sent only after the
 * window manager reports the target in front.
 */
#include "office_keys.h"

#include <chrono>
#include <memory>

#include "wait.h"
#include "x_windows.h"

// Last: Xlib's macros would change the meaning of what comes after them.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace std::chrono_literals;

namespace {

bool PressIn(const std::string& display, const std::function<bool(const WindowFacts&)>& wanted, unsigned long keysym,
             bool control) {
    std::unique_ptr<XWindows> windows = XWindows::Open(display.c_str());
    if (!windows) return false;
    XWindowId target = 0;
    bool found = WaitUntil([&] {
        // The loop does not stop at a match, so the last matching window in the list wins.
        for (XWindowId window : windows->ManagedWindows()) {
            WindowFacts facts;
            facts.title = windows->Title(window);
            windows->ClassHint(window, facts.instanceName, facts.className);
            if (wanted(facts)) target = window;
        }
        return target != 0;
    }, 30s);
    if (!found) return false;
    // Activation is asked for again on each poll, since the window manager handles a request later
    // and may put another window in front meanwhile.
    bool front = WaitUntil([&] {
        if (windows->FrontWindow() == target) return true;
        windows->Activate(target);
        return false;
    }, 10s);
    if (!front) return false;
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return false;
    if (control) XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_Control_L), True, CurrentTime);
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, KeySym(keysym)), True, CurrentTime);
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, KeySym(keysym)), False, CurrentTime);
    if (control) XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_Control_L), False, CurrentTime);
    // Waits until the X server has processed the faked events before the connection closes.
    XSync(x, False);
    XCloseDisplay(x);
    return true;
}

}  // namespace

bool PressControlIn(const std::string& display, const std::function<bool(const WindowFacts&)>& wanted,
                    unsigned long keysym) {
    return PressIn(display, wanted, keysym, true);
}

bool PressKeyIn(const std::string& display, const std::function<bool(const WindowFacts&)>& wanted, unsigned long keysym) {
    return PressIn(display, wanted, keysym, false);
}
