// Jumpkit loaded for real on a real X display with jwm: what a query reports, what an APP packet
// raises or starts, and how menu commands are recorded and replayed in programs on the runtime.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <vector>

#include "attached_user.h"
#include "child_process.h"
#include "host_directory.h"
#include "host_instance.h"
#include "jumpkit_commands.h"
#include "main_frame.h"
#include "plugin_table.h"
#include "recording_shell.h"
#include "wait.h"
#include "window_manager.h"
#include "x_windows.h"
#include "xvfb_server.h"

// After gtest: Xlib's macros would break its headers.
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The canonical form has symbolic links resolved, because the tests compare it byte for byte with
// the path reported for a running process. A missing file throws here, before any test starts.
const std::string kClient = fs::canonical(TAVOLIN_JUMPKIT_TEST_CLIENT).string();

// The value travels as four bytes, lowest first: 0x4321 becomes 21 43 00 00.
Bytes Command(DWORD value) {
    return MakePacketBytes(JUMPKIT_COMMAND, Bytes{BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)});
}

Bytes App(const std::string& path, bool withNul = true) {
    Bytes payload(path.begin(), path.end());
    if (withNul) payload.push_back(0);
    return MakePacketBytes(JUMPKIT_APP, payload);
}

class JumpkitTest : public ::testing::Test {
protected:
    // One runtime folder for the whole process: the runtime publishes this process's windows
    // there from the first one on. The programs the plugin starts find the folder on PATH too.
    static void SetUpTestSuite() {
        // Static locals outlive the single test, so both folders stay until the process exits and
        // their paths hold for the whole suite.
        static TempHostDirectory runtime, programs;
        s_runtime = runtime.Path();
        s_programs = programs.Path();
        ::setenv("XDG_RUNTIME_DIR", s_runtime.c_str(), 1);
        ::setenv("PATH", (s_programs + ":" + std::getenv("PATH")).c_str(), 1);
    }

    void SetUp() override {
        ASSERT_TRUE(m_server.Running()) << m_server.Error();
        m_manager = std::make_unique<WindowManager>(m_server.Name());
        ASSERT_TRUE(m_manager->Running()) << m_manager->Errors();
        m_windows = XWindows::Open(m_server.Name().c_str());
        m_display = XOpenDisplay(m_server.Name().c_str());
        ASSERT_TRUE(m_windows && m_display);
        ::setenv("DISPLAY", m_server.Name().c_str(), 1);
        // By now DISPLAY names this test's server. Clients started later inherit it, since
        // ChildProcess copies the test's environment.
        m_dir.AddPlugin("Jumpkit");
        ASSERT_EQ(m_table.LoadPlugin("Jumpkit", nullptr), 0);
        // Users attach to this thread, and Settle posts its callback to it.
        m_thread = m_table.GetPlugin(0)->threadId;
    }

    void TearDown() override {
        // Programs the plugin started are the test's to end.
        for (XWindowId window : m_windows->ManagedWindows()) {
            // Only programs the plugin started are ended here: the test's own windows are passed
            // over, and StartClient's children are killed by their ChildProcess destructors.
            pid_t owner = m_windows->OwnerProcess(window);
            if (owner > 0 && owner != getpid() && !IsClient(owner)) ::kill(owner, SIGTERM);
        }
        // Closed by hand before the members go, while m_server is still running.
        if (m_display) XCloseDisplay(m_display);
    }

    bool IsClient(pid_t pid) const {
        for (const auto& client : m_clients) {
            if (client->Pid() == pid) return true;
        }
        return false;
    }

    AttachedUser& Join(const std::string& name) {
        // Ids count up from 100, so the first user gets 100 and the second 101. The unique_ptr
        // keeps the returned reference valid when the vector grows.
        m_users.push_back(std::make_unique<AttachedUser>(DWORD(100 + m_users.size()), name, m_thread));
        return *m_users.back();
    }

    // A test client as `program` (a copy of it under another name, if given), with its X window id.
    std::pair<ChildProcess*, XWindowId> StartClient(const std::string& title, const std::string& program = kClient) {
        m_clients.push_back(std::make_unique<ChildProcess>(program, std::vector<std::string>{title},
                                                           std::vector<std::string>{}));
        ChildProcess& client = *m_clients.back();
        // The client reports "ready <title> <window id>" on standard error. The text can arrive in
        // pieces, so the second wait holds until the newline is there and the id is complete. A
        // window id of 0 tells the caller that the start failed.
        if (!client.WaitForError("ready " + title + " ") ||
            !WaitUntil([&] { return client.Errors().find('\n', client.Errors().find("ready ")) != std::string::npos; }))
            return {&client, 0};
        // The words are split at white space, so a title must be a single word; the id is read as
        // hexadecimal.
        std::istringstream line(client.Errors().substr(client.Errors().find("ready ")));
        std::string word, name, id;
        line >> word >> name >> id;
        return {&client, std::stoul(id, nullptr, 16)};
    }

    std::string CopyOfClient(const std::string& directory, const std::string& name) {
        // No separator is added, so the directory must end in a slash.
        const std::string copy = directory + name;
        fs::copy_file(kClient, copy, fs::copy_options::overwrite_existing);
        return copy;
    }

    // Returns once the plugin has handled everything sent to it before.
    void Settle() {
        // The callback queues behind what the plugin's thread was given earlier, so its flag
        // turning true shows that work is done. The flag is atomic because the two threads share
        // it.
        std::atomic<bool> done{false};
        ASSERT_TRUE(PostThreadCallback(m_thread, [](void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); },
                                       &done));
        ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
    }

    bool WaitForFront(XWindowId window) {
        return WaitUntil([&] { return m_windows->FrontWindow() == window; });
    }

    // A window of a program at `path` appears on the desktop.
    bool WaitForProgram(const std::string& path) {
        return WaitUntil([&] {
            // The window list is read afresh on each poll, since the program may take a while to
            // open its window.
            for (XWindowId window : m_windows->ManagedWindows()) {
                if (ProgramPathOfProcess(m_windows->OwnerProcess(window)) == path) return true;
            }
            return false;
        });
    }

    static bool RecorderRegistered() {
        // A recording shows as a file with this extension in the runtime folder. The iterator
        // throws if that folder does not exist yet.
        for (const auto& entry : fs::directory_iterator(s_runtime + "tavolin")) {
            if (entry.path().extension() == ".recorder") return true;
        }
        return false;
    }

    static inline std::string s_runtime, s_programs;
    // Members are destroyed in reverse order, and the declarations rely on it: users leave while
    // the table still exists, the table goes before its folder, and the X server ends last.
    XvfbServer m_server;
    std::unique_ptr<WindowManager> m_manager;
    std::unique_ptr<XWindows> m_windows;
    Display* m_display = nullptr;
    RecordingShell m_shell;
    std::vector<std::unique_ptr<ChildProcess>> m_clients;
    TempHostDirectory m_dir;
    PluginTable m_table{m_dir.Path()};
    DWORD m_thread = 0;
    std::vector<std::unique_ptr<AttachedUser>> m_users;
};

TEST_F(JumpkitTest, AQueryAnswersTheFrontProgramsPathAndNothingWithoutOne) {
    AttachedUser& ann = Join("Ann");
    ann.Send(MakePacketBytes(JUMPKIT_QUERY, Bytes{}));
    // Without this wait the check for no answer could pass before the plugin had even seen the
    // query.
    Settle();
    EXPECT_TRUE(ann.Handheld().WrittenPackets().empty());

    auto [client, window] = StartClient("Alpha");
    ASSERT_TRUE(window) << client->Errors();
    // The query is answered for whichever window is in front at that moment, so the client must be
    // there first.
    ASSERT_TRUE(WaitForFront(window));
    ann.Send(MakePacketBytes(JUMPKIT_QUERY, Bytes{}));
    ASSERT_TRUE(ann.Handheld().WaitForPackets(1));
    // The path with its NUL, the length counting it.
    Bytes path(kClient.begin(), kClient.end());
    path.push_back(0);
    // Comparing the whole list also shows that the first query brought no late answer.
    EXPECT_EQ(ann.Handheld().WrittenPackets(), std::vector<Bytes>{MakePacketBytes(JUMPKIT_APP, path)});
}

TEST_F(JumpkitTest, AnAppPacketRaisesTheRunningProgramByPathOrByNameAlsoFromMinimised) {
    AttachedUser& ann = Join("Ann");
    auto [alpha, alphaWindow] = StartClient("Alpha");
    ASSERT_TRUE(alphaWindow);
    ASSERT_TRUE(WaitForFront(alphaWindow));
    // The copy gives Beta another path and another file name, so neither search for kClient can
    // match it.
    auto [beta, betaWindow] = StartClient("Beta", CopyOfClient(m_dir.Path(), "other_client"));
    ASSERT_TRUE(betaWindow);
    // Beta has to be in front first, or Alpha coming to the front would prove nothing.
    ASSERT_TRUE(WaitForFront(betaWindow));

    ann.Send(App(kClient));
    EXPECT_TRUE(WaitForFront(alphaWindow));

    // Minimised, and named by a wrong folder and without the NUL: found by its file name.
    XIconifyWindow(m_display, alphaWindow, DefaultScreen(m_display));
    // Xlib buffers requests; this pushes the minimise request to the server before the wait
    // begins.
    XSync(m_display, False);
    ASSERT_TRUE(WaitUntil([&] { return m_windows->State(alphaWindow) == XWindowState::Minimised; }));
    ann.Send(App("/no/such/folder/" + fs::path(kClient).filename().string(), false));
    EXPECT_TRUE(WaitForFront(alphaWindow));
    EXPECT_EQ(m_windows->State(alphaWindow), XWindowState::Normal);
    Settle();
    // Found, so nothing was started.
    EXPECT_EQ(m_windows->ManagedWindows().size(), 2u);
    EXPECT_TRUE(m_shell.Boxes().empty());
}

TEST_F(JumpkitTest, AnAbsentProgramIsStartedByPathThenByNameElseTheUserIsTold) {
    AttachedUser& ann = Join("Ann");
    // This folder is not the one added to PATH, so the program can be found only by its full path.
    const std::string byPath = CopyOfClient(m_dir.Path(), "started_by_path");
    ann.Send(App(byPath));
    EXPECT_TRUE(WaitForProgram(byPath));

    // Not at that path, but on PATH.
    const std::string onPath = CopyOfClient(s_programs, "started_by_name");
    // SetUpTestSuite put s_programs first on PATH, where the bare file name is found once the
    // given path fails.
    ann.Send(App("/no/such/folder/started_by_name"));
    EXPECT_TRUE(WaitForProgram(onPath));

    ann.Send(App("/no/such/folder/nowhere_to_be_found"));
    ann.Send(MakePacketBytes(JUMPKIT_APP, Bytes{}));  // an empty one is nothing at all
    Settle();
    auto boxes = m_shell.Boxes();
    // Exactly one box: the two programs that started and the empty packet raised none.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].text, "Cannot find the application:\n/no/such/folder/nowhere_to_be_found");
    EXPECT_EQ(boxes[0].type, UINT(MB_OK | MB_ICONSTOP));
    EXPECT_TRUE(ann.Handheld().WrittenPackets().empty());
}

TEST_F(JumpkitTest, ACommandIsReplayedInTheFrontProgram) {
    AttachedUser& ann = Join("Ann");
    auto [client, window] = StartClient("Alpha");
    ASSERT_TRUE(window);
    ASSERT_TRUE(WaitForFront(window));
    ann.Send(MakePacketBytes(JUMPKIT_COMMAND, Bytes{0x11, 0x22, 0x33}));  // too short: ignored
    // 0x00012345 is 74565, more than 16 bits hold. Cut to its low 16 bits it would arrive as 9029,
    // so the text below also shows that the full value got through.
    ann.Send(Command(0x00012345));
    EXPECT_TRUE(client->WaitForError("command 74565\n")) << client->Errors();
    // The search restarts just past the first "command"; finding no second one shows that the
    // short packet was not replayed.
    EXPECT_EQ(client->Errors().find("command", client->Errors().find("command") + 1), std::string::npos)
        << client->Errors();
}

TEST_F(JumpkitTest, TheLatestRecorderGetsTheNextCommandOnce) {
    AttachedUser& ann = Join("Ann");
    AttachedUser& bob = Join("Bob");
    auto [client, window] = StartClient("Alpha");
    ASSERT_TRUE(window);
    HWND target = FindWindowA("Jumpkit Test Client", "Alpha");
    ASSERT_TRUE(target);

    ann.Send(MakePacketBytes(JUMPKIT_RECORD, Bytes{}));
    bob.Send(MakePacketBytes(JUMPKIT_RECORD, Bytes{}));
    ann.Send(MakePacketBytes(JUMPKIT_STOP, Bytes{}));  // not the recorder's: changes nothing
    // The next message goes straight to the client and not through the plugin's queue, so Bob's
    // recording must already be in place.
    Settle();
    ASSERT_TRUE(PostMessage(target, WM_COMMAND, 0x4321, 0));
    ASSERT_TRUE(bob.Handheld().WaitForPackets(1));
    EXPECT_EQ(bob.Handheld().WrittenPackets(), std::vector<Bytes>{Command(0x4321)});

    // The recording ended with it.
    EXPECT_FALSE(RecorderRegistered());
    // The client printing this command shows that it has been handled; after the Settle that
    // follows, a wrongly recorded packet would have reached Bob.
    ASSERT_TRUE(PostMessage(target, WM_COMMAND, 7, 0));
    ASSERT_TRUE(client->WaitForError("command 7\n"));
    Settle();
    EXPECT_EQ(bob.Handheld().WrittenPackets().size(), 1u);
    EXPECT_TRUE(ann.Handheld().WrittenPackets().empty());
}

TEST_F(JumpkitTest, ARecordingEndsWhenItsRecorderStopsOrLeaves) {
    AttachedUser& ann = Join("Ann");
    AttachedUser& bob = Join("Bob");
    auto [client, window] = StartClient("Alpha");
    ASSERT_TRUE(window);
    HWND target = FindWindowA("Jumpkit Test Client", "Alpha");
    ASSERT_TRUE(target);

    bob.Send(MakePacketBytes(JUMPKIT_RECORD, Bytes{}));
    Settle();
    // Checked first, so that the later absence is known to come from the stop.
    ASSERT_TRUE(RecorderRegistered());
    bob.Send(MakePacketBytes(JUMPKIT_STOP, Bytes{}));
    Settle();
    EXPECT_FALSE(RecorderRegistered());

    ann.Send(MakePacketBytes(JUMPKIT_RECORD, Bytes{}));
    Settle();
    ASSERT_TRUE(RecorderRegistered());
    // Ann never sends a stop: leaving alone has to end her recording.
    ann.Leave();
    Settle();
    EXPECT_FALSE(RecorderRegistered());
    // With no recorder left the command just runs in the client, and Bob, who recorded earlier,
    // must not receive it.
    ASSERT_TRUE(PostMessage(target, WM_COMMAND, 9, 0));
    ASSERT_TRUE(client->WaitForError("command 9\n"));
    Settle();
    EXPECT_TRUE(bob.Handheld().WrittenPackets().empty());
}

TEST_F(JumpkitTest, ASecondStartOfTheHostIsARecordedMenuCommand) {
    AttachedUser& ann = Join("Ann");
    HostInstance host(std::vector<std::string>{});
    // Both hosts share the test's runtime folder, so the second can find the first, and the
    // recording reaches the first host's windows.
    const std::string sameRuntime = "XDG_RUNTIME_DIR=" + s_runtime;
    auto first = host.Start({}, {sameRuntime});
    // This text on standard error is the sign that the first host is up; the second must not start
    // before it.
    ASSERT_TRUE(first->WaitForError("Dialog: ")) << first->Errors();
    ann.Send(MakePacketBytes(JUMPKIT_RECORD, Bytes{}));
    Settle();
    // It finds the first host and asks it, with a menu command, to show its ports.
    auto second = host.Start({}, {sameRuntime});
    // The second host ends by itself with status 0 and leaves the first one running.
    EXPECT_EQ(second->WaitForExit(), 0) << second->Errors();
    ASSERT_TRUE(ann.Handheld().WaitForPackets(1)) << first->Errors();
    EXPECT_EQ(ann.Handheld().WrittenPackets(), std::vector<Bytes>{Command(DWORD(ID_CURRENT_PORTS))});
    first->Signal(SIGTERM);
    // Status 0 means the host closed in an orderly way; a plain death by SIGTERM would give 128 +
    // 15 = 143.
    EXPECT_EQ(first->WaitForExit(), 0) << first->Errors();
}

}  // namespace
