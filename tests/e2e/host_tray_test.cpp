// The real host with its Qt windows on an Xvfb of the test's own, with jwm as the window manager
// and, where a test asks, as the tray host; no session bus, so Qt uses the X tray protocol. Input
// goes through XTest as a user's would, and the icon is checked by its pixels.
#include <gtest/gtest.h>

// Qt before Xlib, whose macros clash with Qt's names.
#include "x_screen_grab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "handheld_client.h"
#include "host_directory.h"
#include "host_instance.h"
#include "wait.h"
#include "window_manager.h"
#include "xvfb_server.h"

namespace {

// The icon's body colour, as the host draws it.
constexpr QRgb ICON_BODY = qRgb(0x2F, 0x4B, 0x7C);

class XSession {
public:
    explicit XSession(const std::string& display) : m_display(XOpenDisplay(display.c_str())) {}
    ~XSession() {
        if (m_display) XCloseDisplay(m_display);
    }
    bool Open() const { return m_display != nullptr; }

    // The first viewable window of the host's that `match` takes, searched depth first.
    Window Find(const std::function<bool(Window, const XWindowAttributes&)>& match) {
        XSync(m_display, False);
        return Search(DefaultRootWindow(m_display), match);
    }
    // The icon the tray host embedded: the host's small window inside another's.
    Window TrayIcon() {
        return Find([&](Window, const XWindowAttributes& a) { return a.width <= 64 && a.height <= 64 && a.width > 4; });
    }
    Window TitledWindow(const std::string& title) {
        return Find([&](Window w, const XWindowAttributes&) { return Title(w) == title; });
    }
    // A menu is a window of its own that no window manager handles, bigger than an icon.
    Window PopupMenu() {
        return Find([&](Window, const XWindowAttributes& a) { return a.override_redirect && a.width > 64; });
    }
    // A point of the window on the screen: its centre, or `fromBottom` pixels above its lower edge.
    std::pair<int, int> Point(Window window, int fromBottom) {
        XWindowAttributes a;
        XGetWindowAttributes(m_display, window, &a);
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), a.width / 2,
                              fromBottom ? a.height - fromBottom : a.height / 2, &x, &y, &child);
        return {x, y};
    }
    void Click(Window window, unsigned button, int times, int fromBottom = 0) {
        auto [x, y] = Point(window, fromBottom);
        XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
        for (int i = 0; i < times; ++i) {
            XTestFakeButtonEvent(m_display, button, True, CurrentTime);
            XTestFakeButtonEvent(m_display, button, False, CurrentTime);
        }
        XFlush(m_display);
    }

private:
    std::string Title(Window w) {
        char* name = nullptr;
        std::string title;
        if (XFetchName(m_display, w, &name) && name) title = name;
        if (name) XFree(name);
        return title;
    }
    bool IsHosts(Window w) {
        XClassHint hint{};
        if (!XGetClassHint(m_display, w, &hint)) return false;
        const bool hosts = hint.res_name && std::string(hint.res_name) == "tavolinpc";
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
        return hosts;
    }
    Window Search(Window parent, const std::function<bool(Window, const XWindowAttributes&)>& match) {
        Window root, up, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_display, parent, &root, &up, &children, &count)) return 0;
        Window found = 0;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(m_display, children[i], &a) || a.map_state != IsViewable) continue;
            if (IsHosts(children[i]) && match(children[i], a)) found = children[i];
            else found = Search(children[i], match);
        }
        if (children) XFree(children);
        return found;
    }

    Display* m_display;
};

bool Shows(const QImage& image, QRgb colour) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == colour) return true;
        }
    }
    return false;
}

// Reads the handheld's end of a port until `text` has come.
bool ReadText(int fd, const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        char c;
        if (::poll(&p, 1, 100) > 0 && ::read(fd, &c, 1) == 1) {
            seen += c;
            if (seen.size() >= text.size() && seen.compare(seen.size() - text.size(), text.size(), text) == 0)
                return true;
        }
    }
    return false;
}

// Drawn: more than the one background colour a window has before it paints, in its bottom
// quarter (where the main dialog has its check boxes and no note covers it).
bool Painted(const QImage& image) {
    if (image.isNull()) return false;
    const QRgb first = image.pixel(0, image.height() - 1);
    for (int y = image.height() * 3 / 4; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first) return true;
        }
    }
    return false;
}

// Where a developer asked for them, the screens this test saw.
void Keep(const std::string& display, const std::string& name) {
    if (const char* dir = std::getenv("TAVOLIN_TEST_SCREENSHOTS")) GrabX(display).save(QString(dir) + "/" + name.c_str());
}

class HostTrayTest : public ::testing::Test {
protected:
    void StartHost(bool withTray, std::vector<std::string> arguments = {}) {
        ASSERT_TRUE(m_server.Running()) << m_server.Error();
        m_manager = std::make_unique<WindowManager>(m_server.Name(), withTray);
        ASSERT_TRUE(m_manager->Running()) << m_manager->Errors();
        m_x = std::make_unique<XSession>(m_server.Name());
        ASSERT_TRUE(m_x->Open());
        // No port to take, so no message stands between the test and the windows; "-p" shows none.
        m_instance.SeedSettings({DwordLine("AutoCloseHotSync", 0)});
        arguments.push_back("-p");
        m_host = m_instance.Start(arguments, {"TAVOLIN_UI=qt", "DISPLAY=" + m_server.Name(), "DBUS_SESSION_BUS_ADDRESS",
                                           "QT_QPA_PLATFORM", "QT_QPA_PLATFORMTHEME"});
    }
    void TearDown() override {
        if (!m_host) return;
        m_host->Signal(SIGTERM);
        EXPECT_EQ(m_host->WaitForExit(), 0) << m_host->Errors();
    }

    XvfbServer m_server;
    std::unique_ptr<WindowManager> m_manager;
    std::unique_ptr<XSession> m_x;
    HostInstance m_instance{{}};
    std::unique_ptr<ChildProcess> m_host;
};

TEST_F(HostTrayTest, IconAppearsDoubleClickOpensTheMainDialogRightClickTheMenu) {
    StartHost(true);
    Window icon = 0;
    ASSERT_TRUE(WaitUntil([&] { return (icon = m_x->TrayIcon()) != 0; }, std::chrono::seconds(20))) << m_host->Errors();
    EXPECT_TRUE(WaitUntil([&] { return Shows(GrabX(m_server.Name(), icon), ICON_BODY); }))
        << "the embedded icon shows the host's picture";
    EXPECT_EQ(m_x->TitledWindow("TavolinPC"), 0u) << "-p shows no window";

    m_x->Click(icon, 1, 2);
    Window dialog = 0;
    EXPECT_TRUE(WaitUntil([&] { return (dialog = m_x->TitledWindow("TavolinPC")) != 0; })) << m_host->Errors();
    EXPECT_TRUE(WaitUntil([&] { return Painted(GrabX(m_server.Name(), dialog)); }));
    Keep(m_server.Name(), "tray-main-dialog.png");

    EXPECT_EQ(m_x->PopupMenu(), 0u);
    m_x->Click(icon, 3, 1);
    Window menu = 0;
    EXPECT_TRUE(WaitUntil([&] { return (menu = m_x->PopupMenu()) != 0; })) << m_host->Errors();
    EXPECT_TRUE(WaitUntil([&] { return Painted(GrabX(m_server.Name(), menu)); }));
    Keep(m_server.Name(), "tray-menu.png");
    EXPECT_EQ(m_host->Errors().find("no system tray"), std::string::npos);

    // Its last entry, Exit, closes the host in order.
    m_x->Click(menu, 1, 1, 12);
    EXPECT_EQ(m_host->WaitForExit(), 0) << m_host->Errors();
    m_host.reset();
}

TEST_F(HostTrayTest, WithoutATrayHostTheHostStartsShowsTheMainDialogAndTakesALaterTray) {
    StartHost(false);
    EXPECT_TRUE(m_host->WaitForError("TavolinPC: no system tray")) << m_host->Errors();
    Window dialog = 0;
    EXPECT_TRUE(WaitUntil([&] { return (dialog = m_x->TitledWindow("TavolinPC")) != 0; })) << m_host->Errors();
    EXPECT_TRUE(WaitUntil([&] { return Painted(GrabX(m_server.Name(), dialog)); }));
    Window note = m_x->TitledWindow("DeckKeeper");
    EXPECT_NE(note, 0u) << "the note on why there is no icon";
    EXPECT_TRUE(WaitUntil([&] { return Painted(GrabX(m_server.Name(), note)); }));
    Keep(m_server.Name(), "no-tray.png");
    EXPECT_EQ(m_x->TrayIcon(), 0u);

    // A tray host that comes later still gets the icon.
    m_manager.reset();
    m_manager = std::make_unique<WindowManager>(m_server.Name(), true);
    ASSERT_TRUE(m_manager->Running()) << m_manager->Errors();
    Window icon = 0;
    EXPECT_TRUE(WaitUntil([&] { return (icon = m_x->TrayIcon()) != 0; })) << m_host->Errors();
    EXPECT_TRUE(WaitUntil([&] { return Shows(GrabX(m_server.Name(), icon), ICON_BODY); }));
}

// An install's Open dialog, shown by the main thread while the port's thread waits for it: closing
// the host cancels it first, so the install library's session ends and the port gets its own
// settings back before the host closes.
class InstallCloseTest : public HostTrayTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(InstallCloseTest, ClosingTheHostCancelsAnInstallsOpenDialogFirst) {
    std::filesystem::copy_file(BuiltHostDirectory() + "standins/Syncwell.so", m_instance.HostDir() + "Syncwell.so");
    constexpr unsigned kPort = 4;
    PtyPort port(m_instance.ConfigHome(), kPort);
    StartHost(true, {std::to_string(kPort)});
    HandheldClient& handheld = port.Handheld();
    ASSERT_EQ(handheld.Receive(), (Bytes{LINK_READY, 0, 0})) << m_host->Errors();
    handheld.Send({0x00, 0x00, 0x00});
    ASSERT_TRUE(ReadText(handheld.Descriptor(), "SYNCWELL OPEN\n")) << m_host->Errors();
    Window dialog = 0;
    ASSERT_TRUE(WaitUntil([&] { return (dialog = m_x->TitledWindow("Open")) != 0; })) << m_host->Errors();
    EXPECT_TRUE(WaitUntil([&] { return Painted(GrabX(m_server.Name(), dialog)); }));
    Keep(m_server.Name(), "install-open-dialog.png");

    if (std::string(GetParam()) == "Signal") {
        m_host->Signal(SIGTERM);
    } else {
        // The tray's menu still answers while the dialog is up; its last entry is Exit.
        Window icon = m_x->TrayIcon(), menu = 0;
        ASSERT_NE(icon, 0u);
        m_x->Click(icon, 3, 1);
        ASSERT_TRUE(WaitUntil([&] { return (menu = m_x->PopupMenu()) != 0; })) << m_host->Errors();
        EXPECT_TRUE(WaitUntil([&] { return Painted(GrabX(m_server.Name(), menu)); }));
        m_x->Click(menu, 1, 1, 12);
    }
    EXPECT_TRUE(ReadText(handheld.Descriptor(), "SYNCWELL CLOSE\n")) << m_host->Errors();
    EXPECT_EQ(m_host->WaitForExit(), 0) << m_host->Errors();
    m_host.reset();
    // The library left the line at 9600 bit/s; the host put its own speed back before it closed.
    termios settings{};
    ASSERT_EQ(::tcgetattr(port.SlaveDescriptor(), &settings), 0);
    EXPECT_EQ(::cfgetospeed(&settings), speed_t(B57600));
}

INSTANTIATE_TEST_SUITE_P(ClosedBy, InstallCloseTest, ::testing::Values("Signal", "TrayExit"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
