/*
 * Sorts the process's environment into one of three desktop kinds, keeping the choice apart from
 * the reading so it also works on given values.
 */
#include "desktop_session.h"

#include <cstdlib>
#include <cstring>

namespace {

bool IsSet(const char* value) { return value != nullptr && *value != '\0'; }

}  // namespace

DesktopSession DesktopSessionFor(const char* display, const char* waylandDisplay, const char* sessionType) {
    // An empty waylandDisplay does not count, but a sessionType of exactly "wayland" is enough;
    // strcmp needs the null check first.
    if (IsSet(waylandDisplay) || (sessionType != nullptr && std::strcmp(sessionType, "wayland") == 0))
        return DesktopSession::Wayland;
    if (IsSet(display)) return DesktopSession::X11;
    return DesktopSession::None;
}

DesktopSession CurrentDesktopSession() {
    // The environment is read once, before plugin threads could change it under us.
    static const DesktopSession session = DesktopSessionFor(
        std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_SESSION_TYPE"));
    return session;
}
