// Two plugins in one process that both use the desktop layer, unloaded in either order after the
// X server went away: the process keeps one copy of the layer's state (its connections and its
// place in Xlib's chain of handlers for a lost connection), which leaves with the last plugin and
// gives Xlib back the handler it had.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "host_directory.h"
#include "plugin_table.h"
#include "wand_commands.h"

// After gtest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>

#include "x_key_window.h"
#include "xvfb_server.h"

namespace {

using Point = std::pair<int, int>;

constexpr const char* kDesktopLibrary = "libtavolin_desktop.so";

int TestsOwnHandler(Display*) { return 0; }

XIOErrorHandler CurrentIOErrorHandler() {
    XIOErrorHandler current = XSetIOErrorHandler(nullptr);
    XSetIOErrorHandler(current);
    return current;
}

void MoveTo(const PluginTable& table, const std::string& plugin, uint16_t x, uint16_t y) {
    const BYTE xy[4] = {BYTE(x), BYTE(x >> 8), BYTE(y), BYTE(y >> 8)};
    table.PostToPlugin(plugin, PM_PACKET_FROM_USER, 0, reinterpret_cast<LPARAM>(PacketMake(WAND_MOVE_TO, xy, 4)));
}

// Which plugin goes first.
class DesktopLibraryUnload : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(DesktopLibraryUnload, TwoPluginsLeaveInEitherOrderOnceTheServerIsGone) {
    XvfbServer server(1024, 768);
    ASSERT_TRUE(server.Running()) << server.Error();
    setenv("DISPLAY", server.Name().c_str(), 1);
    XSetIOErrorHandler(&TestsOwnHandler);

    TempHostDirectory dir;
    dir.AddBinary(kDesktopLibrary);
    PluginTable table(dir.Path());
    for (const char* plugin : {"DesktopWandA", "DesktopWandB"}) {
        dir.AddPlugin(plugin);
        ASSERT_GE(table.LoadPlugin(plugin, nullptr), 0) << plugin;
    }
    {
        // Both are in use: each moves the pointer on a connection of its own.
        XKeyWindow window(server.Name());
        ASSERT_TRUE(window.Ready());
        MoveTo(table, "DesktopWandA", 65535, 0);
        EXPECT_EQ(window.WaitForPointer({1023, 0}), Point(1023, 0));
        MoveTo(table, "DesktopWandB", 0, 65535);
        EXPECT_EQ(window.WaitForPointer({0, 767}), Point(0, 767));
    }
    server.Stop();

    for (const std::string& plugin : GetParam()) {
        std::unique_ptr<PluginRecord> record = table.RemovePlugin(table.GetPlugin(table.FindPlugin(plugin)));
        ASSERT_TRUE(record) << plugin;
        record.reset();
    }
    EXPECT_EQ(CurrentIOErrorHandler(), &TestsOwnHandler);
    std::string library = dir.Path() + kDesktopLibrary;
    void* stillLoaded = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(stillLoaded, nullptr) << "the desktop layer outlived its last plugin";
    if (stillLoaded) dlclose(stillLoaded);
    XSetIOErrorHandler(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Orders, DesktopLibraryUnload,
                         ::testing::Values(std::vector<std::string>{"DesktopWandA", "DesktopWandB"},
                                           std::vector<std::string>{"DesktopWandB", "DesktopWandA"}),
                         [](const auto& info) { return info.param[0] + "First"; });

}  // namespace
