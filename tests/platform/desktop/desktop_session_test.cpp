// The desktop session chosen from the environment's variables.
#include "desktop_session.h"

#include <gtest/gtest.h>

namespace {

struct Environment {
    const char* display;
    const char* waylandDisplay;
    const char* sessionType;
    DesktopSession expected;
};

TEST(DesktopSession, IsChosenFromTheEnvironment) {
    const Environment cases[] = {
        {":0", nullptr, nullptr, DesktopSession::X11},
        {":0", "", "x11", DesktopSession::X11},
        {":1", nullptr, "tty", DesktopSession::X11},
        // A Wayland desktop gives its X clients a display as well.
        {":0", "wayland-0", "wayland", DesktopSession::Wayland},
        {":0", "wayland-0", nullptr, DesktopSession::Wayland},
        {":0", nullptr, "wayland", DesktopSession::Wayland},
        {nullptr, "wayland-1", nullptr, DesktopSession::Wayland},
        {"", "", "wayland", DesktopSession::Wayland},
        {nullptr, nullptr, nullptr, DesktopSession::None},
        {"", "", "x11", DesktopSession::None},
        {nullptr, nullptr, "waylandish", DesktopSession::None},
    };
    for (const Environment& e : cases) {
        SCOPED_TRACE(testing::Message() << "DISPLAY=" << (e.display ? e.display : "(unset)") << " WAYLAND_DISPLAY="
                                        << (e.waylandDisplay ? e.waylandDisplay : "(unset)")
                                        << " XDG_SESSION_TYPE=" << (e.sessionType ? e.sessionType : "(unset)"));
        EXPECT_EQ(DesktopSessionFor(e.display, e.waylandDisplay, e.sessionType), e.expected);
    }
}

}  // namespace
