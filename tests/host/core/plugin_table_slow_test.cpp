// Unloading a plugin whose thread ignores WM_QUIT: the host waits its full time, goes on and
// leaves that library loaded; the others were told to quit before the first wait.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <chrono>
#include <thread>

#include "host_directory.h"
#include "plugin_table.h"
#include "recording_shell.h"
#include "wait.h"

namespace {

TEST(PluginUnloadSlow, GivesUpOnAThreadThatIgnoresQuitAndKeepsItsLibrary) {
    RecordingDebugSink debug;
    TempHostDirectory dir;
    dir.AddPlugin("IgnoreQuit");
    dir.AddPlugin("Echo");
    PluginTable table(dir.Path());
    ASSERT_EQ(table.LoadPlugin("IgnoreQuit", nullptr), 0);
    ASSERT_EQ(table.LoadPlugin("Echo", nullptr), 1);

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    Clock::duration echoQuitAfter{};
    std::thread watch([&] {
        if (WaitUntil([&] { return debug.Text().find("Echo: quit") != std::string::npos; }, std::chrono::seconds(20)))
            echoQuitAfter = Clock::now() - start;
    });
    table.UnloadAll();
    const auto took = Clock::now() - start;
    watch.join();

    EXPECT_GE(took, std::chrono::milliseconds(PLUGIN_QUIT_WAIT_MS - 50));
    // Echo stood behind the stubborn plugin yet had its WM_QUIT before the host began waiting.
    EXPECT_GT(echoQuitAfter.count(), 0);
    EXPECT_LT(echoQuitAfter, std::chrono::milliseconds(PLUGIN_QUIT_WAIT_MS / 2));

    const std::string path = dir.Path() + "IgnoreQuit.so";
    void* still = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(still, nullptr);
    auto release = reinterpret_cast<void (*)()>(::dlsym(still, "ReleaseStubbornThread"));
    ASSERT_NE(release, nullptr);
    release();
    ::dlclose(still);
}

}  // namespace
