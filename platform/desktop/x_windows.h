// The windows of an X11 desktop as the launcher sees them: which one is in front, the managed
// ones, each one's title, state, type and owning process, and bringing one to the front.
// With an EWMH window manager its properties answer; without one, the input focus and the root
// window's children do.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop_api.h"

using XWindowId = unsigned long;

enum class XWindowState { Normal, Minimised, Withdrawn };

struct XWindowRect {
    int x = 0, y = 0, width = 0, height = 0;
};

class TAVOLIN_DESKTOP_API XWindows {
public:
    // Null when the display cannot be opened; `why` then says so.
    static std::unique_ptr<XWindows> Open(const char* displayName, std::string* why = nullptr);
    ~XWindows();
    XWindows(const XWindows&) = delete;
    XWindows& operator=(const XWindows&) = delete;

    // The connection's descriptor, for a loop that serves it.
    int Descriptor() const;
    // Reads what the server has sent; false once the connection is lost, after which every
    // query answers nothing.
    bool Serve();

    // Whether an EWMH window manager runs now.
    bool ManagerRunning();
    // The active window; without a window manager, the top-level window holding the focus.
    // 0 when there is none.
    XWindowId FrontWindow();
    // The managed windows in the manager's order; without one, the root's children.
    std::vector<XWindowId> ManagedWindows();
    std::string Title(XWindowId window);
    XWindowState State(XWindowId window);
    // Desktop and dock windows: the desktop itself, not a program's window.
    bool IsDesktopOrDock(XWindowId window);
    // The client's process as the server knows it, else the window's _NET_WM_PID; 0 if neither.
    pid_t OwnerProcess(XWindowId window);
    // Makes it the active window, restoring it when minimised.
    bool Activate(XWindowId window);
    // The two halves of its WM_CLASS hint; false when it has none.
    bool ClassHint(XWindowId window, std::string& instanceName, std::string& className);
    // Its place on the root window, in pixels; false when it cannot be read.
    bool Geometry(XWindowId window, XWindowRect& rect);
    // The default screen's size in pixels, what absolute pointer moves span.
    XWindowRect ScreenRect();

private:
    struct Connection;
    explicit XWindows(std::unique_ptr<Connection> connection);

    std::unique_ptr<Connection> m_connection;
};

// The program a process runs: /proc/<pid>/exe without a " (deleted)" mark, else the first word of
// its command line; empty when neither can be read. A script shows its interpreter.
TAVOLIN_DESKTOP_API std::string ProgramPathOfProcess(pid_t pid);
