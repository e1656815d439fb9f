// The touch pad page in a phone's real browser through the real host and WandServe onto an Xvfb:
// a stroke moves the X pointer as DeskWand's pen would, a touch held still drags, a tap clicks
// the window under the pointer, and typed text and the key row reach the focused window.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "host_directory.h"
#include "host_instance.h"
#include "paired_devices.h"
#include "scoped_env.h"
#include "wait.h"
#include "web_link.h"

// After gtest: Xlib's macros would break its headers.
#include <X11/X.h>
#include <X11/keysym.h>

#include "x_hand.h"
#include "x_key_window.h"
#include "xvfb_server.h"

namespace {

bool IsModifier(unsigned long keysym) { return keysym >= XK_Shift_L && keysym <= XK_Hyper_R; }

TEST(HostTouchPadTest, StrokesTapsAndKeysFromThePageReachTheXDisplay) {
    XvfbServer server(1024, 768);
    ASSERT_TRUE(server.Running()) << server.Error();
    XKeyWindow window(server.Name());
    ASSERT_TRUE(window.Ready());

    HostInstance instance({"WandServe"});
    instance.SeedSettings({DwordLine("AllowWeb", 1), DwordLine("AutoCloseHotSync", 0)});
    std::string cookie;
    {
        ScopedEnv env;
        env.Set("XDG_CONFIG_HOME", instance.ConfigHome().c_str());
        cookie = CPairedDevices(PAIRED_PHONES_KEY).Pair("Test Phone", std::time(nullptr)).value_or("");
    }
    ASSERT_FALSE(cookie.empty());
    auto host = instance.Start({}, {"DISPLAY=" + server.Name()});
    ASSERT_TRUE(host->WaitForError("Dialog: ")) << host->Errors();

    TempHostDirectory handshake;
    const char* shots = std::getenv("TAVOLIN_TEST_SCREENSHOTS");
    ChildProcess phone("/bin/sh",
                       {"-c", "exec node \"$0\" \"$@\" 1>&2", TAVOLIN_TOUCHPAD_PAGE, "https://10.71.0.1:4380", cookie,
                        handshake.Path(), shots ? shots : "-"},
                       {"TAVOLIN_PLAYWRIGHT=" TAVOLIN_PLAYWRIGHT, "HOME=" + instance.ConfigHome()});
    ASSERT_TRUE(phone.WaitForError("READY", std::chrono::seconds(60))) << phone.Errors() << host->Errors();

    // The means of the last four steps: 2, 4, 6, then 8 seven times across, half that down;
    // WandServe moves two pixels a unit.
    const auto [x, y] = window.Pointer();
    std::ofstream(handshake.Path() + "go1") << "";
    const std::pair<int, int> expected{x + 2 * (2 + 4 + 6 + 8 * 7), y + 2 * (1 + 2 + 3 + 4 * 7)};
    EXPECT_EQ(window.WaitForPointer(expected), expected) << phone.Errors();

    ASSERT_TRUE(phone.WaitForError("HELD", std::chrono::seconds(30))) << phone.Errors();
    EXPECT_TRUE(WaitUntil([&] { return (window.PointerMask() & Button1Mask) != 0; })) << "the held touch did not press";
    std::ofstream(handshake.Path() + "go2") << "";
    EXPECT_TRUE(WaitUntil([&] { return (window.PointerMask() & Button1Mask) == 0; })) << "the drag did not end";

    // The tap's click, as the X server gives it to the window under the pointer.
    ASSERT_TRUE(phone.WaitForError("TAP", std::chrono::seconds(30))) << phone.Errors();
    XHand hand(server.Name());
    ASSERT_TRUE(hand.Open());
    hand.MoveTo({60, 50});
    ASSERT_EQ(window.WaitForPointer({60, 50}), std::make_pair(60, 50));
    std::ofstream(handshake.Path() + "go3") << "";
    using Button = XKeyWindow::ButtonEvent;
    EXPECT_EQ(window.NextButton(), (Button{Button1, true})) << phone.Errors();
    EXPECT_EQ(window.NextButton(), (Button{Button1, false})) << phone.Errors();

    std::vector<unsigned long> typed;
    while (typed.size() < 3) {
        auto key = window.NextKeyPress();
        if (!key) break;
        if (!IsModifier(key->keysym)) typed.push_back(key->keysym);
    }
    EXPECT_EQ(typed, (std::vector<unsigned long>{XK_h, XK_i, XK_Escape})) << phone.Errors();
    EXPECT_EQ(phone.WaitForExit(std::chrono::seconds(60)), 0) << phone.Errors();

    host->Signal(SIGTERM);
    EXPECT_EQ(host->WaitForExit(), 0) << host->Errors();
}

}  // namespace
