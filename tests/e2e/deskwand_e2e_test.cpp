// deskwand as a user runs it: on one X display its pad is dragged and typed on through XTest, and
// through the real host and WandServe the pointer and the keys of a second display follow.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "child_process.h"
#include "host_directory.h"
#include "host_instance.h"
#include "link_test_support.h"
#include "registry.h"
#include "wait.h"

// After gtest: Xlib's macros (None, Bool) would break its headers.
#include <X11/keysym.h>

#include "x_hand.h"
#include "x_key_window.h"
#include "xvfb_server.h"

namespace {

using namespace std::chrono_literals;
using Point = std::pair<int, int>;

std::string DeskWandProgram() { return BuiltHostDirectory() + "deskwand"; }

// In the ThreadSanitizer tree deskwand reports nothing here: on a real display its only threads
// beside the main one are Qt's own (the X event reader, the session bus and its event loop),
// which hand their work over through locks of Qt's that TSan cannot see. Its own code runs under
// TSan in the window's offscreen tests, and the host in this test stays watched.
std::string QtOnlyThreadsUnreported() {
    const char* options = std::getenv("TSAN_OPTIONS");
    return std::string("TSAN_OPTIONS=") + (options ? options : "") + ":report_bugs=0";
}

// A short stroke to the right on the pad.
void Stroke(XHand& hand, Point from) {
    hand.MoveTo(from);
    hand.Button(true);
    hand.MoveTo({from.first + 8, from.second});
    hand.Button(false);
}

int CountOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(DeskWandEndToEnd, ThePadDrivesThePcPointerAndKeysAndWaitsForAMissingPlugin) {
    XvfbServer padScreen(640, 480);
    ASSERT_TRUE(padScreen.Running()) << padScreen.Error();
    XvfbServer pcScreen(1024, 768);
    ASSERT_TRUE(pcScreen.Running()) << pcScreen.Error();
    XKeyWindow pc(pcScreen.Name());
    ASSERT_TRUE(pc.Ready());

    HostInstance instance({"WandServe"});
    instance.SeedSettings({DwordLine("AllowNetworking", 1), DwordLine("AutoCloseHotSync", 0)});
    std::unique_ptr<ChildProcess> host = instance.Start({}, {"DISPLAY=" + pcScreen.Name()});
    ASSERT_TRUE(host->WaitForError("Dialog: ")) << host->Errors();

    // The pad's own settings: the host on this machine over the network.
    ScopedConfigHome padSettings;
    SetDeviceName("Ann");
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Tavolin\\DeskWand", &key, nullptr), ERROR_SUCCESS);
    const BYTE network[4] = {CONN_NETWORK, 0, 0, 0};
    RegSetValueExA(key, "ConnType", REG_BINARY, network, 4);
    RegSetValueExA(key, "Hostname", REG_SZ, reinterpret_cast<const BYTE*>("127.0.0.1"), 10);
    RegCloseKey(key);
    TempHostDirectory padRuntime;
    const std::vector<std::string> padEnvironment = {"DISPLAY=" + padScreen.Name(),
                                                     "XDG_CONFIG_HOME=" + padSettings.Path(),
                                                     "XDG_RUNTIME_DIR=" + padRuntime.Path(), "TAVOLIN_UI=headless",
                                                     QtOnlyThreadsUnreported()};
    ChildProcess deskwand(DeskWandProgram(), {"--screen", "240x320"}, padEnvironment);

    XHand hand(padScreen.Name());
    ASSERT_TRUE(hand.Open());
    std::optional<Point> window;
    ASSERT_TRUE(WaitUntil([&] { return (window = hand.WindowAt("DeskWand")).has_value(); })) << deskwand.Errors();
    // Well inside the pad, below the command bar and clear of the key buttons.
    const Point pen{window->first + 60, window->second + 120};

    // Short strokes until the host has let the pad in and the PC's pointer starts to follow.
    const Point rest = pc.Pointer();
    ASSERT_TRUE(WaitUntil([&] {
        Stroke(hand, pen);
        return pc.Pointer() != rest;
    }, 20s)) << deskwand.Errors() << host->Errors();

    // The strokes still on their way arrive first.
    Point before = pc.Pointer();
    ASSERT_TRUE(WaitUntil([&] {
        const Point now = pc.WaitForPointer({-1, -1}, 300ms);
        const bool settled = now == before;
        before = now;
        return settled;
    }));
    // Ten moves of 4 pixels, each followed to the PC before the next (Qt would merge moves that
    // queue up): the averager makes 1, 2, 3 and then 4 of them, and WandServe doubles each.
    hand.MoveTo(pen);
    hand.Button(true);
    const int means[10] = {1, 2, 3, 4, 4, 4, 4, 4, 4, 4};
    Point expected = before;
    for (int i = 0; i < 10; ++i) {
        hand.MoveTo({pen.first + 4 * (i + 1), pen.second});
        expected.first += 2 * means[i];
        ASSERT_EQ(pc.WaitForPointer(expected), expected) << "move " << i;
    }
    hand.Button(false);

    hand.MoveTo(pen);
    // Different keys: the same key again at once would pass for its own auto-repeat.
    hand.Key(XK_k);
    hand.Key(XK_j, true);
    hand.Key(XK_1, true);
    std::vector<unsigned long> typed;
    while (typed.size() < 3) {
        auto pressed = pc.NextKeyPress();
        if (!pressed) break;
        if (pressed->keysym < XK_Shift_L || pressed->keysym > XK_Hyper_R) typed.push_back(pressed->keysym);
    }
    EXPECT_EQ(typed, (std::vector<unsigned long>{XK_k, XK_J, XK_exclam}));

    // A second start only brings the first forward; a command goes to the running one.
    ChildProcess again(DeskWandProgram(), {}, padEnvironment);
    EXPECT_EQ(again.WaitForExit(), 0);
    ChildProcess swarmpoint(DeskWandProgram(), {"--command", "40010"}, padEnvironment);
    EXPECT_EQ(swarmpoint.WaitForExit(), 0);

    // The host has no Swarmpoint: said once, and the pad keeps asking until the library is there.
    const std::string notFound =
        "MessageBox: Plugin not Found: Swarmpoint.so was not found on the host computer.  Please place this "
        "file in the TavolinPC directory";
    ASSERT_TRUE(deskwand.WaitForError(notFound)) << deskwand.Errors();
    const std::string served = instance.HostDir() + "WandServe.so";
    std::filesystem::copy_file(served, instance.HostDir() + "Swarmpoint.so");
    const Point waiting = pc.Pointer();
    ASSERT_TRUE(WaitUntil([&] {
        Stroke(hand, pen);
        return pc.Pointer() != waiting;
    }, 20s)) << deskwand.Errors() << host->Errors();
    EXPECT_EQ(CountOf(deskwand.Errors(), notFound), 1) << deskwand.Errors();

    deskwand.Signal(SIGTERM);
    EXPECT_EQ(deskwand.WaitForExit(), 0) << deskwand.Errors();
    ChildProcess none(DeskWandProgram(), {"--command", "40010"}, padEnvironment);
    EXPECT_EQ(none.WaitForExit(), 1);
    // The plugin chosen is kept for the next start.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Tavolin\\DeskWand", &key), ERROR_SUCCESS);
    BYTE plugin[4] = {};
    DWORD size = sizeof plugin, type = 0;
    EXPECT_EQ(RegQueryValueExA(key, "Plugin", &type, plugin, &size), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(plugin[0], 2);

    host->Signal(SIGTERM);
    EXPECT_EQ(host->WaitForExit(), 0) << host->Errors();
}

}  // namespace
