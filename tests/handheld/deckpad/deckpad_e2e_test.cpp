// DeckPad end to end: the program on an X server of the test's own, over TCP through the real host
// to a slide-show plugin of the test's; the slide it shows is read back from the X server, and
// keys and the pen given through XTest arrive at the plugin as packets.
#include <signal.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "child_process.h"
#include "host_directory.h"
#include "host_instance.h"
#include "wait.h"

// After gtest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "xvfb_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The window named `title` among the root's children, or 0.
Window FindTopLevel(Display* display, const char* title) {
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes;
        if (XFetchName(display, children[i], &name) && name && std::string(name) == title &&
            XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
            found = children[i];
        if (name) XFree(name);
    }
    if (children) XFree(children);
    return found;
}

// The window's pixels as the X server has them.
QImage Capture(Display* display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return {};
    XImage* image = XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes,
                              ZPixmap);
    if (!image) return {};
    QImage out(attributes.width, attributes.height, QImage::Format_RGB32);
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x) out.setPixel(x, y, 0xFF000000u | uint32_t(XGetPixel(image, x, y)));
    XDestroyImage(image);
    return out;
}

// The slide's place in a 240-pixel window: the two-row command bar, the band's inset, centred.
constexpr int kBarHeight = 52;
constexpr int kSlideLeft = 6, kSlideTop = kBarHeight + 2;

bool ShowsSlideGrey(const QImage& shot, QRgb grey) {
    if (shot.width() < 240 || shot.height() < kSlideTop + 171) return false;
    return shot.pixel(kSlideLeft, kSlideTop) == grey && shot.pixel(kSlideLeft + 227, kSlideTop + 84) == grey &&
           shot.pixel(kSlideLeft + 100, kSlideTop + 170) == 0xFFFFFFFF &&
           shot.pixel(kSlideLeft - 1, kSlideTop - 1) == 0xFF000000 &&
           shot.pixel(kSlideLeft + 228, kSlideTop + 171) == 0xFF000000 &&
           shot.pixel(kSlideLeft - 3, kSlideTop + 10) == 0xFFFFFFFF;
}

class DeckPadEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Running()) << server.Error();
        instance.SeedSettings({DwordLine("AllowNetworking", 1), DwordLine("AutoCloseHotSync", 0)});
        // The test's plugin goes where the host looks for the slide-show plugin.
        fs::rename(instance.HostDir() + "FakeDeckServe.so", instance.HostDir() + "DeckServe.so");
        host = instance.Start();
        ASSERT_TRUE(host->WaitForError("Dialog: ")) << host->Errors();

        fs::create_directories(config.Path() + "tavolin");
        std::ofstream settings(config.Path() + "tavolin/registry.reg", std::ios::binary);
        settings << "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Tavolin\\DeckPad]\n"
                    "\"ConnType\"=hex:02\n\"Hostname\"=\"127.0.0.1\"\n";
        settings.close();
        display = XOpenDisplay(server.Name().c_str());
        ASSERT_NE(display, nullptr);
    }

    void TearDown() override {
        if (display) XCloseDisplay(display);
    }

    // Qt's own event loop rather than glib's: glib's threads sync in ways the thread sanitizer
    // cannot see, and DeckPad needs nothing of glib.
    std::unique_ptr<ChildProcess> StartDeckPad() {
        return std::make_unique<ChildProcess>(
            BuiltHostDirectory() + "deckpad", std::vector<std::string>{"--screen", "240x320"},
            std::vector<std::string>{"DISPLAY=" + server.Name(), "TAVOLIN_UI=headless", "QT_QPA_PLATFORM=xcb",
                                     "XDG_CONFIG_HOME=" + config.Path(), "XDG_RUNTIME_DIR=" + runtime.Path(),
                                     "XDG_DATA_HOME=" + data.Path(), "TAVOLIN_DISPLAY_COLOURS=-1", "QT_NO_GLIB=1"});
    }

    // Polls the window's pixels until `test` holds; the last picture is written out when
    // TAVOLIN_SCREENSHOT names a file.
    bool WaitForPicture(Window window, const std::function<bool(const QImage&)>& test) {
        QImage shot;
        const bool seen = WaitUntil([&] {
            shot = Capture(display, window);
            return test(shot);
        }, 20s);
        if (const char* path = std::getenv("TAVOLIN_SCREENSHOT")) shot.save(path);
        return seen;
    }

    void Key(KeySym keysym) {
        const KeyCode code = XKeysymToKeycode(display, keysym);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XFlush(display);
    }

    XvfbServer server{640, 480};
    HostInstance instance{{"FakeDeckServe"}};
    std::unique_ptr<ChildProcess> host;
    TempHostDirectory config, runtime, data;
    Display* display = nullptr;
};

TEST_F(DeckPadEndToEnd, ShowsTheSlideAndSendsKeysAndPenThroughTheHost) {
    auto deckpad = StartDeckPad();
    // The on-connect sequence, then the first slide asked for with everything.
    ASSERT_TRUE(host->WaitForError("FakeDeckServe: 6b 01")) << host->Errors() << deckpad->Errors();
    ASSERT_TRUE(host->WaitForError("FakeDeckServe: 6d e400ab00")) << host->Errors();
    ASSERT_TRUE(host->WaitForError("FakeDeckServe: 67 01")) << host->Errors();
    ASSERT_TRUE(host->WaitForError("FakeDeckServe: 64 0100010070")) << host->Errors() << deckpad->Errors();

    Window window = 0;
    ASSERT_TRUE(WaitUntil([&] { return (window = FindTopLevel(display, "DeckPad")) != 0; }, 20s));
    EXPECT_TRUE(WaitForPicture(window, [](const QImage& shot) { return ShowsSlideGrey(shot, 0xFFC0C0C0); }));

    // A tap on the picture is a click; it also gives the window the keyboard.
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XWarpPointer(display, 0, window, 0, 0, 0, 0, 120, kSlideTop + 40);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    EXPECT_TRUE(host->WaitForError("FakeDeckServe: 22 \nFakeDeckServe: 23 ")) << host->Errors() << deckpad->Errors();

    // Down goes to the plugin as the Down key; its new slide comes back and shows.
    Key(XK_Down);
    ASSERT_TRUE(host->WaitForError("FakeDeckServe: 4b")) << host->Errors();
    EXPECT_TRUE(WaitForPicture(window, [](const QImage& shot) { return ShowsSlideGrey(shot, 0xFF808080); }));
    Key(XK_x);
    EXPECT_TRUE(host->WaitForError("FakeDeckServe: 26 78")) << host->Errors();

    // A second start posts its command to the running one and ends.
    auto second = std::make_unique<ChildProcess>(
        BuiltHostDirectory() + "deckpad", std::vector<std::string>{"--command", "40028"},
        std::vector<std::string>{"DISPLAY=" + server.Name(), "XDG_CONFIG_HOME=" + config.Path(),
                                 "XDG_RUNTIME_DIR=" + runtime.Path()});
    EXPECT_EQ(second->WaitForExit(), 0) << second->Errors();
    EXPECT_TRUE(host->WaitForError("FakeDeckServe: 64 0300030070")) << host->Errors();

    // SIGTERM closes it the normal way: the settings are written.
    deckpad->Signal(SIGTERM);
    EXPECT_EQ(deckpad->WaitForExit(), 0) << deckpad->Errors();
    std::ifstream saved(config.Path() + "tavolin/registry.reg");
    const std::string text((std::istreambuf_iterator<char>(saved)), {});
    EXPECT_NE(text.find("\"ThumbnailHeight\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"Hostname\"=\"127.0.0.1\""), std::string::npos) << text;

    // With none running, a command has nowhere to go.
    auto late = std::make_unique<ChildProcess>(
        BuiltHostDirectory() + "deckpad", std::vector<std::string>{"--command", "40028"},
        std::vector<std::string>{"DISPLAY=" + server.Name(), "XDG_CONFIG_HOME=" + config.Path(),
                                 "XDG_RUNTIME_DIR=" + runtime.Path()});
    EXPECT_EQ(late->WaitForExit(), 1) << late->Errors();
}

}  // namespace
