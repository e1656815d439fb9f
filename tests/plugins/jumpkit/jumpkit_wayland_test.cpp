// Jumpkit loaded for real in a Wayland session, beside an X display whose client is in front: it
// asks the X desktop nothing, so a query answers nothing, a command goes nowhere and a program
// asked for is started even while it runs; menu commands of runtime programs are still recorded.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "attached_user.h"
#include "child_process.h"
#include "host_directory.h"
#include "jumpkit_commands.h"
#include "plugin_table.h"
#include "process.h"
#include "recording_shell.h"
#include "wait.h"
#include "x_windows.h"
#include "xvfb_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The processes running the program at `path`.
std::vector<pid_t> ProcessesOf(const std::string& path) {
    std::vector<pid_t> pids;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = pid_t(std::stol(name));
        if (ProgramPathOfProcess(pid) == path) pids.push_back(pid);
    }
    return pids;
}

TEST(JumpkitWaylandTest, NoWindowIsSeenAndAProgramAskedForIsStarted) {
    TempHostDirectory runtime, dir;
    ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    // Nothing listens there: the session's name is all Jumpkit goes by.
    ::setenv("WAYLAND_DISPLAY", "wayland-tavolin-test", 1);
    XvfbServer server;
    ASSERT_TRUE(server.Running()) << server.Error();
    ::setenv("DISPLAY", server.Name().c_str(), 1);

    // An X client holding the focus, run from a copy so that its processes can be told apart.
    const std::string program = dir.Path() + "jumpkit_client_copy";
    fs::copy_file(TAVOLIN_JUMPKIT_TEST_CLIENT, program);
    ChildProcess client(program, {"Alpha"}, {});
    ASSERT_TRUE(client.WaitForError("ready Alpha ")) << client.Errors();
    auto windows = XWindows::Open(server.Name().c_str());
    ASSERT_TRUE(windows && WaitUntil([&] { return windows->FrontWindow() != 0; }));

    RecordingShell shell;
    dir.AddPlugin("Jumpkit");
    PluginTable table(dir.Path());
    ASSERT_EQ(table.LoadPlugin("Jumpkit", nullptr), 0);
    const DWORD thread = table.GetPlugin(0)->threadId;
    AttachedUser ann(100, "Ann", thread);
    auto settle = [&] {
        std::atomic<bool> done{false};
        ASSERT_TRUE(PostThreadCallback(thread, [](void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }, &done));
        ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
    };

    ann.Send(MakePacketBytes(JUMPKIT_QUERY, Bytes{}));
    ann.Send(MakePacketBytes(JUMPKIT_COMMAND, Bytes{0x45, 0x23, 0x01, 0x00}));
    settle();
    EXPECT_TRUE(ann.Handheld().WrittenPackets().empty());

    // Running, but not to be seen: started again.
    Bytes path(program.begin(), program.end());
    path.push_back(0);
    ann.Send(MakePacketBytes(JUMPKIT_APP, path));
    ASSERT_TRUE(WaitUntil([&] { return ProcessesOf(program).size() == 2; }));
    for (pid_t pid : ProcessesOf(program))
        if (pid != client.Pid()) ::kill(pid, SIGTERM);
    EXPECT_TRUE(shell.Boxes().empty());

    // Recording needs no desktop.
    ann.Send(MakePacketBytes(JUMPKIT_RECORD, Bytes{}));
    settle();
    HWND target = FindWindowA("Jumpkit Test Client", "Alpha");
    ASSERT_TRUE(target);
    ASSERT_TRUE(PostMessage(target, WM_COMMAND, 0x4321, 0));
    ASSERT_TRUE(ann.Handheld().WaitForPackets(1));
    EXPECT_EQ(ann.Handheld().WrittenPackets(),
              std::vector<Bytes>{MakePacketBytes(JUMPKIT_COMMAND, Bytes{0x21, 0x43, 0x00, 0x00})});
    // The command sent before the recording never reached the program.
    EXPECT_EQ(client.Errors().find("command 74565"), std::string::npos) << client.Errors();
}

}  // namespace
