// A handheld's keys through the real host and WandServe in a Wayland session: a headless mutter
// with Xwayland, the desktop portal with its GNOME backend, and a user who allows remote
// desktop sessions through the accessibility bus. The first key starts the portal's session and
// the desktop's question; once allowed, the keys arrive in an X window of the test's own by way
// of the compositor, not XTest, and moves to a point reach the X pointer through the screen the
// session shows. Needs mutter, xwayland, pipewire, xdg-desktop-portal-gnome and gir1.2-atspi-2.0,
// and TAVOLIN_WAYLAND_E2E=1.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <vector>

#include "handheld_link.h"
#include "host_directory.h"
#include "host_instance.h"
#include "link_test_support.h"
#include "scoped_env.h"
#include "wait.h"
#include "wand_commands.h"

// After gtest: Xlib's macros (None, Bool) would break its headers.
#include <X11/keysym.h>

#include "x_key_window.h"

namespace {

using namespace std::chrono_literals;

bool IsModifier(unsigned long keysym) { return keysym >= XK_Shift_L && keysym <= XK_Hyper_R; }

// The desktop's script, ended so that it ends what it started (a killed script would leave them).
class HeadlessDesktop {
public:
    explicit HeadlessDesktop(const std::string& runtime) : m_script(TAVOLIN_HEADLESS_GNOME, {runtime}, {}) {}
    ~HeadlessDesktop() {
        m_script.Signal(SIGTERM);
        m_script.WaitForExit(20s);
    }
    ChildProcess& Script() { return m_script; }

private:
    ChildProcess m_script;
};

TEST(WaylandInputEndToEnd, TheHandheldTypesAndPointsThroughTheDesktopPortalOnceTheUserAllows) {
    // Asked for by name only: it needs mutter, Xwayland and the GNOME portal, which the build does
    // not install, and mutter 43 loses about one run in five of its keys.
    if (!std::getenv("TAVOLIN_WAYLAND_E2E")) GTEST_SKIP() << "set TAVOLIN_WAYLAND_E2E=1 to run it";
    TempHostDirectory runtime;
    HeadlessDesktop headless(runtime.Path());
    ChildProcess& desktop = headless.Script();
    ASSERT_TRUE(desktop.WaitForError("ready ", 60s)) << desktop.Errors();
    ASSERT_TRUE(WaitUntil([&] { return desktop.Errors().find('\n', desktop.Errors().find("ready ")) != std::string::npos; }));
    std::istringstream ready(desktop.Errors().substr(desktop.Errors().find("ready ")));
    std::string word, bus, display, authority;
    ready >> word >> bus >> display >> authority;
    ScopedEnv env;
    env.Set("XAUTHORITY", authority.c_str());

    XKeyWindow window(display);
    ASSERT_TRUE(window.Ready());

    HostInstance instance({"WandServe"});
    instance.SeedSettings({DwordLine("AllowNetworking", 1), DwordLine("AutoCloseHotSync", 0)});
    std::unique_ptr<ChildProcess> host =
        instance.Start({}, {"DISPLAY=" + display, "WAYLAND_DISPLAY=wayland-tavolin", "XDG_SESSION_TYPE=wayland",
                            "DBUS_SESSION_BUS_ADDRESS=" + bus, "XAUTHORITY=" + authority});
    ASSERT_TRUE(host->WaitForError("Dialog: ")) << host->Errors();

    ScopedConfigHome handheldSettings;
    SetDeviceName("Ann");
    LinkContext link;
    ASSERT_TRUE(LinkOpen(&link, "WandServe", CONN_NETWORK, "127.0.0.1"));
    ASSERT_TRUE(PollLink(link, [&] { return link.connected == TRUE; })) << host->Errors();
    auto type = [&](BYTE ch) { EXPECT_TRUE(LinkSend(&link, WAND_CHAR, &ch, 1)); };
    auto nextTyped = [&](std::chrono::milliseconds timeout) -> unsigned long {
        for (;;) {
            auto key = window.NextKeyPress(timeout);
            if (!key) return 0;
            if (!IsModifier(key->keysym)) return key->keysym;
        }
    };

    // Dropped until the user has answered; then typed.
    bool through = false;
    for (int i = 0; i < 100 && !through; ++i) {
        type('x');
        window.Focus();
        through = nextTyped(300ms) == XK_x;
    }
    ASSERT_TRUE(through) << host->Errors() << desktop.Errors();
    while (nextTyped(300ms)) {
    }

    // Letters, two characters that need Shift (which the desktop adds, and must take away again
    // after each), Return; each arrives before the next goes, at a person's pace (mutter loses
    // or reorders keysyms sent back to back).
    const BYTE text[] = {'k', 'K', 'q', '?', 'q', '\r', 'q'};
    std::vector<unsigned long> typed;
    for (BYTE ch : text) {
        // The portal's dialog, going away, may hand the focus to another window meanwhile.
        window.Focus();
        type(ch);
        typed.push_back(nextTyped(10s));
    }
    EXPECT_EQ(typed, (std::vector<unsigned long>{XK_k, XK_K, XK_q, XK_question, XK_q, XK_Return, XK_q}));

    // Moves to a point (the pen's) reach the X pointer through the screen the session shows:
    // points in the window, as 0..65535 across the screen.
    const auto [left, top] = window.Origin();
    const auto [width, height] = window.Size();
    const auto [screenWidth, screenHeight] = window.ScreenSize();
    auto across = [](int pixel, int pixels) { return uint16_t((pixel * 65535 + pixels - 2) / (pixels - 1)); };
    for (const auto& [x, y] : {std::pair{left + width / 2, top + height / 2}, std::pair{left + 3, top + 3},
                               std::pair{left + width - 4, top + height - 4}}) {
        SCOPED_TRACE(::testing::Message() << x << "," << y);
        const uint16_t to[] = {across(x, screenWidth), across(y, screenHeight)};
        const BYTE payload[] = {BYTE(to[0]), BYTE(to[0] >> 8), BYTE(to[1]), BYTE(to[1] >> 8)};
        EXPECT_TRUE(LinkSend(&link, WAND_MOVE_TO, payload, sizeof payload));
        // Within a pixel: the desktop's coordinates are fractions, X's whole pixels.
        auto near = [&](std::pair<int, int> at) { return std::abs(at.first - x) <= 1 && std::abs(at.second - y) <= 1; };
        EXPECT_TRUE(WaitUntil([&] { return near(window.Pointer()); }, 10s))
            << window.Pointer().first << "," << window.Pointer().second;
    }

    LinkClose(&link);
    host->Signal(SIGTERM);
    EXPECT_EQ(host->WaitForExit(), 0) << host->Errors();
    EXPECT_EQ(host->Errors().find("MessageBox"), std::string::npos) << host->Errors();
}

}  // namespace
