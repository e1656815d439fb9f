// A handheld's pointer and key packets through the real host and WandServe onto a real X display:
// the pointer goes where the handheld says, and characters arrive in a window of the test's own.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host_instance.h"
#include "handheld_link.h"
#include "link_test_support.h"
#include "wait.h"
#include "wand_commands.h"

// After gtest: Xlib's macros (None, Bool) would break its headers.
#include <X11/keysym.h>

#include "x_key_window.h"
#include "xvfb_server.h"

namespace {

using namespace std::chrono_literals;
using Point = std::pair<int, int>;

bool IsModifier(unsigned long keysym) { return keysym >= XK_Shift_L && keysym <= XK_Hyper_R; }

TEST(WandServeEndToEnd, TheHandheldMovesTheRealPointerAndTypesIntoTheFocusedWindow) {
    XvfbServer server(1024, 768);
    ASSERT_TRUE(server.Running()) << server.Error();
    XKeyWindow window(server.Name());
    ASSERT_TRUE(window.Ready());

    HostInstance instance({"WandServe"});
    instance.SeedSettings({DwordLine("AllowNetworking", 1), DwordLine("AutoCloseHotSync", 0)});
    // The resource lock keeps the other tests that bind the handheld port out of the way.
    std::unique_ptr<ChildProcess> host = instance.Start({}, {"DISPLAY=" + server.Name()});
    // With no port to open, the host ends its start-up in the Add Port dialog.
    ASSERT_TRUE(host->WaitForError("Dialog: ")) << host->Errors();
    ASSERT_EQ(host->Errors().find("Server Socket"), std::string::npos) << host->Errors();

    ScopedConfigHome handheldSettings;
    SetDeviceName("Ann");
    LinkContext link;
    ASSERT_TRUE(LinkOpen(&link, "WandServe", CONN_NETWORK, "127.0.0.1"));
    ASSERT_TRUE(PollLink(link, [&] { return link.connected == TRUE; })) << host->Errors();

    auto moveTo = [&](uint16_t x, uint16_t y) {
        const BYTE xy[4] = {BYTE(x), BYTE(x >> 8), BYTE(y), BYTE(y >> 8)};
        EXPECT_TRUE(LinkSend(&link, WAND_MOVE_TO, xy, 4));
    };
    moveTo(65535, 0);
    EXPECT_EQ(window.WaitForPointer({1023, 0}), Point(1023, 0));
    moveTo(0, 65535);
    EXPECT_EQ(window.WaitForPointer({0, 767}), Point(0, 767));
    const BYTE delta[2] = {5, BYTE(-3)};
    EXPECT_TRUE(LinkSend(&link, WAND_MOVE, delta, 2));
    EXPECT_EQ(window.WaitForPointer({10, 761}), Point(10, 761));

    // A plain letter, two that need Shift, and one the keymap lacks.
    ASSERT_FALSE(window.OnKeymap(XK_eacute));
    const BYTE text[] = {'k', 'K', '?', 0xE9, 'q'};
    for (BYTE ch : text) EXPECT_TRUE(LinkSend(&link, WAND_CHAR, &ch, 1));
    std::vector<unsigned long> typed;
    while (typed.size() < sizeof text) {
        auto key = window.NextKeyPress();
        if (!key) break;
        if (!IsModifier(key->keysym)) typed.push_back(key->keysym);
    }
    EXPECT_EQ(typed, (std::vector<unsigned long>{XK_k, XK_K, XK_question, XK_eacute, XK_q}));

    LinkClose(&link);
    host->Signal(SIGTERM);
    EXPECT_EQ(host->WaitForExit(), 0) << host->Errors();
    EXPECT_EQ(host->Errors().find("What's this"), std::string::npos) << host->Errors();
    // The plugin ended with the host and gave its spare key back.
    EXPECT_FALSE(window.OnKeymap(XK_eacute));
}

}  // namespace
