// Which desktop this process runs on: an X11 one, where XTest and the X desktop's windows reach
// every program, a Wayland one, where they reach only the X clients, or none at all.
#pragma once

#include "desktop_api.h"

enum class DesktopSession { X11, Wayland, None };

// From the process's environment, chosen once: Wayland when WAYLAND_DISPLAY is set or
// XDG_SESSION_TYPE is "wayland" (a Wayland desktop sets DISPLAY too, for its X clients);
// otherwise X11 when DISPLAY is set; otherwise None.
TAVOLIN_DESKTOP_API DesktopSession CurrentDesktopSession();

// The same choice for the given variables (null or empty: not set).
TAVOLIN_DESKTOP_API DesktopSession DesktopSessionFor(const char* display, const char* waylandDisplay,
                                                     const char* sessionType);
