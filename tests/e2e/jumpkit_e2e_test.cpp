// Jumpkit through the real host: a handheld over TCP asks what is in front, replays a menu command
// there, and has the host start a program, on an Xvfb of the test's own managed by jwm.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>

#include "handheld_client.h"
#include "host_directory.h"
#include "host_instance.h"
#include "jumpkit_commands.h"
#include "packet_bytes.h"
#include "wait.h"
#include "window_manager.h"
#include "x_windows.h"
#include "xvfb_server.h"

namespace {

namespace fs = std::filesystem;

TEST(JumpkitEndToEnd, AHandheldQueriesReplaysAndStartsThroughTheHost) {
    XvfbServer server;
    ASSERT_TRUE(server.Running()) << server.Error();
    WindowManager manager(server.Name());
    ASSERT_TRUE(manager.Running()) << manager.Errors();
    auto windows = XWindows::Open(server.Name().c_str());
    ASSERT_TRUE(windows);

    HostInstance instance({"Jumpkit"});
    instance.SeedSettings({DwordLine("AllowNetworking", 1), DwordLine("AutoCloseHotSync", 0)});
    const std::vector<std::string> environment = {"DISPLAY=" + server.Name(),
                                                  "XDG_RUNTIME_DIR=" + instance.RuntimeDir()};
    const std::string clientPath = fs::canonical(TAVOLIN_JUMPKIT_TEST_CLIENT).string();
    ChildProcess client(clientPath, {"Alpha"}, environment);
    ASSERT_TRUE(client.WaitForError("ready Alpha")) << client.Errors();
    ASSERT_TRUE(WaitUntil([&] { return windows->OwnerProcess(windows->FrontWindow()) == client.Pid(); }));

    // The resource lock keeps the other tests that bind the handheld port out of the way.
    std::unique_ptr<ChildProcess> host = instance.Start({}, environment);
    ASSERT_TRUE(host->WaitForError("Dialog: ")) << host->Errors();
    HandheldClient handheld = HandheldClient::Tcp(4343);
    ASSERT_TRUE(handheld.Connected());
    ASSERT_TRUE(handheld.Send(ConnectPacket("Jumpkit", "Ann")));
    ASSERT_TRUE(handheld.ReceiveCommand(LINK_ACCEPTED)) << host->Errors();

    handheld.Send(MakePacketBytes(JUMPKIT_QUERY, Bytes{}));
    auto app = handheld.ReceiveCommand(JUMPKIT_APP);
    ASSERT_TRUE(app) << host->Errors();
    Bytes path(clientPath.begin(), clientPath.end());
    path.push_back(0);
    EXPECT_EQ(*app, MakePacketBytes(JUMPKIT_APP, path));

    handheld.Send(MakePacketBytes(JUMPKIT_COMMAND, Bytes{0x2A, 0, 0, 0}));
    EXPECT_TRUE(client.WaitForError("command 42\n")) << client.Errors();

    // A program the host starts writes to the host's standard error and reaches the display.
    TempHostDirectory programs;
    const std::string other = programs.Path() + "other_client";
    fs::copy_file(clientPath, other);
    Bytes otherPath(other.begin(), other.end());
    otherPath.push_back(0);
    handheld.Send(MakePacketBytes(JUMPKIT_APP, otherPath));
    ASSERT_TRUE(host->WaitForError("ready Jumpkit Test Client")) << host->Errors();
    pid_t started = 0;
    ASSERT_TRUE(WaitUntil([&] {
        started = windows->OwnerProcess(windows->FrontWindow());
        return ProgramPathOfProcess(started) == other;
    }));
    ::kill(started, SIGTERM);

    handheld.Close();
    host->Signal(SIGTERM);
    EXPECT_EQ(host->WaitForExit(), 0) << host->Errors();
}

}  // namespace
