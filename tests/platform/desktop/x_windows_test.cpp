// The desktop's windows on a real X server: the front window, raising one, and each window's
// title, state, type and program, with jwm as the window manager and without one.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "child_process.h"
#include "host_directory.h"
#include "wait.h"
#include "window_manager.h"
#include "x_windows.h"
#include "xvfb_server.h"

// After gtest: Xlib's macros would break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "x_key_window.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool Contains(const std::vector<XWindowId>& windows, XWindowId window) {
    return std::find(windows.begin(), windows.end(), window) != windows.end();
}

// The X window id from the client's "ready <title> <id>" line.
XWindowId ClientWindow(ChildProcess& client) {
    // Standard error may arrive in pieces, so the newline is awaited too; otherwise the id could
    // be cut short. A client that never gets ready gives 0.
    if (!client.WaitForError("ready ") || !WaitUntil([&] { return client.Errors().find('\n') != std::string::npos; }))
        return 0;
    std::istringstream line(client.Errors().substr(client.Errors().find("ready ")));
    std::string word, title, id;
    // Extraction stops at white space, so the title must be a single word: "ready Alpha 0x400001"
    // gives the id 0x400001, and base 16 accepts the prefix.
    line >> word >> title >> id;
    return std::stoul(id, nullptr, 16);
}

TEST(XWindowsWithoutManager, TheFocusIsTheFrontWindowAndRaisingMovesIt) {
    XvfbServer server;
    ASSERT_TRUE(server.Running()) << server.Error();
    auto windows = XWindows::Open(server.Name().c_str());
    ASSERT_TRUE(windows);
    EXPECT_FALSE(windows->ManagerRunning());
    EXPECT_EQ(windows->FrontWindow(), 0u);  // the focus follows the pointer: no window in front

    XKeyWindow first(server.Name());
    ASSERT_TRUE(first.Ready());
    EXPECT_EQ(windows->FrontWindow(), first.Id());
    EXPECT_EQ(windows->State(first.Id()), XWindowState::Normal);
    // XKeyWindow sets no _NET_WM_PID, so the owner has to be found without that property. The
    // window belongs to the test's own process.
    EXPECT_EQ(windows->OwnerProcess(first.Id()), getpid());
    XKeyWindow second(server.Name());
    ASSERT_TRUE(second.Ready());
    // The second window took the focus in its constructor, and that alone makes it the front one.
    EXPECT_EQ(windows->FrontWindow(), second.Id());
    auto all = windows->ManagedWindows();
    EXPECT_TRUE(Contains(all, first.Id()) && Contains(all, second.Id()));

    EXPECT_TRUE(windows->Activate(first.Id()));
    // Checked at once, without polling: with no manager in between, the focus must have moved by
    // the time Activate returns.
    EXPECT_EQ(windows->FrontWindow(), first.Id());
}

// Gives each test a server, a jwm and two connections: the XWindows under test and a plain one for
// the test's own requests. Members are destroyed in reverse order, so XWindows goes before the
// manager and the manager before the server they both need.
class XWindowsWithManager : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.Running()) << m_server.Error();
        m_manager = std::make_unique<WindowManager>(m_server.Name());
        ASSERT_TRUE(m_manager->Running()) << m_manager->Errors();
        m_windows = XWindows::Open(m_server.Name().c_str());
        ASSERT_TRUE(m_windows);
        m_display = XOpenDisplay(m_server.Name().c_str());
        ASSERT_TRUE(m_display);
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, when the display may not have been
        // opened yet.
        if (m_display) XCloseDisplay(m_display);
    }

    std::unique_ptr<ChildProcess> StartClient(const std::string& title) {
        // The client opens the default display, so the server's name reaches it through DISPLAY.
        return std::make_unique<ChildProcess>(TAVOLIN_JUMPKIT_TEST_CLIENT, std::vector<std::string>{title},
                                              std::vector<std::string>{"DISPLAY=" + m_server.Name()});
    }

    XvfbServer m_server;
    std::unique_ptr<WindowManager> m_manager;
    std::unique_ptr<XWindows> m_windows;
    Display* m_display = nullptr;
};

TEST_F(XWindowsWithManager, TheActiveWindowIsInFrontWithItsTitleStateAndProgram) {
    EXPECT_TRUE(m_windows->ManagerRunning());
    EXPECT_EQ(m_windows->FrontWindow(), 0u);
    auto client = StartClient("Alpha");
    XWindowId window = ClientWindow(*client);
    ASSERT_NE(window, 0u) << client->Errors();
    // The client's ready line does not say that the manager has made the window active yet, so
    // this is polled.
    EXPECT_TRUE(WaitUntil([&] { return m_windows->FrontWindow() == window; }));
    EXPECT_TRUE(Contains(m_windows->ManagedWindows(), window));
    EXPECT_EQ(m_windows->Title(window), "Alpha");
    EXPECT_EQ(m_windows->State(window), XWindowState::Normal);
    EXPECT_FALSE(m_windows->IsDesktopOrDock(window));
    EXPECT_EQ(m_windows->OwnerProcess(window), client->Pid());
    EXPECT_EQ(ProgramPathOfProcess(client->Pid()), fs::canonical(TAVOLIN_JUMPKIT_TEST_CLIENT).string());
}

TEST_F(XWindowsWithManager, AMinimisedWindowIsRaisedAndRestored) {
    auto alpha = StartClient("Alpha");
    XWindowId first = ClientWindow(*alpha);
    auto beta = StartClient("Beta");
    XWindowId second = ClientWindow(*beta);
    ASSERT_TRUE(first && second);
    // Beta has to be in front first, or Alpha coming to the front later would prove nothing.
    ASSERT_TRUE(WaitUntil([&] { return m_windows->FrontWindow() == second; }));

    // This only asks the window manager to minimise the window, so the new state is awaited below.
    XIconifyWindow(m_display, first, DefaultScreen(m_display));
    XSync(m_display, False);
    ASSERT_TRUE(WaitUntil([&] { return m_windows->State(first) == XWindowState::Minimised; }));
    // A minimised window is unmapped but must stay in the list, or it could not be picked for
    // raising.
    EXPECT_TRUE(Contains(m_windows->ManagedWindows(), first));

    EXPECT_TRUE(m_windows->Activate(first));
    EXPECT_TRUE(WaitUntil([&] { return m_windows->FrontWindow() == first; }));
    EXPECT_EQ(m_windows->State(first), XWindowState::Normal);
}

TEST_F(XWindowsWithManager, DesktopAndDockWindowsAreTold) {
    // The normal type is the counter-example: the expected answer is true for the first two and
    // false for it.
    for (const char* type : {"_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_NORMAL"}) {
        Window window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 50, 20, 0, 0, 0);
        Atom value = XInternAtom(m_display, type, False);
        // Xlib takes format 32 data as an array of longs, whatever their size; an Atom is an
        // unsigned long, so its address fits.
        XChangeProperty(m_display, window, XInternAtom(m_display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(&value), 1);
        // The questions below travel over another connection, so the server must have handled the
        // window and its type first.
        XSync(m_display, False);
        EXPECT_EQ(m_windows->IsDesktopOrDock(window), std::string(type) != "_NET_WM_WINDOW_TYPE_NORMAL") << type;
        // Never mapped: withdrawn.
        EXPECT_EQ(m_windows->State(window), XWindowState::Withdrawn) << type;
        XDestroyWindow(m_display, window);
    }
    // A window that went away answers nothing, and the process lives on.
    EXPECT_EQ(m_windows->Title(0x7fffff0), "");
    EXPECT_EQ(m_windows->OwnerProcess(0x7fffff0), 0);
}

TEST(ProgramPathOfProcess, NamesTheRunningProgram) {
    TempHostDirectory dir;
    // A program whose file was deleted while it runs keeps its path, without the kernel's mark.
    const std::string copy = dir.Path() + "sleeper";
    // A copy can be deleted while it runs without touching the system's own program.
    fs::copy_file("/bin/sleep", copy);
    ChildProcess deleted(copy, {"30"}, {});
    // Until the new process has started the copy, its id may still show another program, and
    // removing the file too early would make the start fail.
    ASSERT_TRUE(WaitUntil([&] { return ProgramPathOfProcess(deleted.Pid()) == copy; }));
    fs::remove(copy);
    // Linux now reports the executable's link as the path followed by " (deleted)"; the result
    // must come without that ending.
    EXPECT_EQ(ProgramPathOfProcess(deleted.Pid()), copy);

    // A script shows its interpreter. Its own children get no standard error, so none keeps the
    // test's pipe open once the script is ended.
    const std::string script = dir.Path() + "script";
    // The temporary stream closes at the end of the statement, since Linux refuses to execute a
    // file still open for writing. The loop keeps the shell itself running as the process to look
    // at.
    std::ofstream(script) << "#!/bin/sh\nexec 2>&-\nwhile sleep 1; do :; done\n";
    ::chmod(script.c_str(), 0755);
    ChildProcess interpreted(script, {}, {});
    // /bin/sh is often a link to another shell, so the expected path is resolved first.
    EXPECT_TRUE(WaitUntil([&] { return ProgramPathOfProcess(interpreted.Pid()) == fs::canonical("/bin/sh").string(); }))
        << ProgramPathOfProcess(interpreted.Pid());

    // Process id 0 names no program, and the answer is an empty string.
    EXPECT_EQ(ProgramPathOfProcess(0), "");
    EXPECT_EQ(ProgramPathOfProcess(getpid()), fs::canonical("/proc/self/exe").string());
}

}  // namespace
