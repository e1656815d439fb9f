/*
 * Checks that CWinApp's loop serves window messages, thread messages, signals and Qt events side
 * by side. MainLoop sets up a QCoreApplication, a frame and an app; a test plants its trigger
 * before Run or in onInit and judges the code that Run returns. Callbacks end the loop with
 * QCoreApplication::exit, while closing the main window must end it with 0. Threads started on the
 * way are joined after Run, before their results are read.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "frame_wnd.h"
#include "win_app.h"

namespace {

using namespace std::chrono_literals;

// Run's result when the loop had to be ended from outside.
constexpr int kWatchdog = -99;

class TestFrame : public CFrameWnd {
public:
    std::function<LRESULT(UINT, WPARAM, LPARAM)> onMessage;
    int closes = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Only messages from WM_USER up reach the test's callback; WM_CLOSE and the other system
        // messages keep the framework's handling.
        if (message >= WM_USER && onMessage) return onMessage(message, wParam, lParam);
        return CFrameWnd::WindowProc(message, wParam, lParam);
    }
    void OnClose() override {
        ++closes;
        CFrameWnd::OnClose();
    }
};

class TestApp : public CWinApp {
public:
    TestApp(int& argc, char** argv, TestFrame& frame) : CWinApp(argc, argv), m_frame(frame) {}
    std::function<void()> onInit;
    std::function<void(const MSG&)> onThreadMessage;

    BOOL InitInstance() override {
        // The frame already has its window, because SetUp creates it before a test calls Run.
        m_pMainWnd = m_frame.GetSafeHwnd();
        if (onInit) onInit();
        return TRUE;
    }

protected:
    void OnThreadMessage(const MSG& msg) override {
        if (onThreadMessage) onThreadMessage(msg);
    }

private:
    TestFrame& m_frame;
};

// Members are built in the order they are declared: the arguments first, since QCoreApplication
// keeps references to them, then Qt, the frame and the app that refers to the frame. They are
// destroyed in reverse.
class MainLoop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(frame.Create("TestFrame", "Main"));
        window = frame.GetSafeHwnd();
        // Ends a loop that would otherwise never end; Run then returns kWatchdog.
        QTimer::singleShot(10s, &qt, [] { QCoreApplication::exit(kWatchdog); });
    }
    void TearDown() override {
        // Serve whatever is left, so no sender stays blocked on this thread.
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    int argc = 1;
    char arg0[16] = "framework_test";
    char* argv[2] = {arg0, nullptr};
    QCoreApplication qt{argc, argv};
    TestFrame frame;
    HWND window = nullptr;
    TestApp app{argc, argv, frame};
};

TEST_F(MainLoop, ServesMessageSentFromAnotherThread) {
    DWORD servedOn = 0;
    frame.onMessage = [&](UINT, WPARAM wParam, LPARAM) -> LRESULT {
        servedOn = GetCurrentThreadId();
        QCoreApplication::exit(4);
        // The sender passes 41, so 42 coming back shows that both the parameter and the result
        // crossed the threads.
        return static_cast<LRESULT>(wParam + 1);
    };
    std::thread sender;
    LRESULT result = 0;
    // The handle is copied into the thread. SendMessage blocks there until the main thread has
    // answered, so this works only once Run serves messages.
    app.onInit = [&] { sender = std::thread([&, w = window] { result = SendMessage(w, WM_USER, 41, 0); }); };
    EXPECT_EQ(app.Run(), 4);
    sender.join();
    EXPECT_EQ(result, 42);
    EXPECT_EQ(servedOn, GetCurrentThreadId());
}

// A modal dialog runs a nested loop inside a window procedure; senders must still be served.
TEST_F(MainLoop, ServesSentMessagesInsideANestedLoop) {
    constexpr UINT kOpenModal = WM_USER + 1;
    constexpr UINT kDuringModal = WM_USER + 2;
    QEventLoop* modal = nullptr;
    std::thread sender;
    LRESULT result = 0;
    frame.onMessage = [&](UINT message, WPARAM, LPARAM) -> LRESULT {
        if (message == kDuringModal) {
            // Reached while nested.exec() is still on the stack below, so quitting it lets the
            // outer handler go on.
            if (modal) modal->quit();
            return 7;
        }
        QEventLoop nested;
        modal = &nested;
        // Started just before the nested loop, which has to serve this message itself, as the
        // outer loop is stuck in this handler.
        sender = std::thread([&, w = window] { result = SendMessage(w, kDuringModal, 0, 0); });
        nested.exec();
        modal = nullptr;
        QCoreApplication::exit(3);
        return 0;
    };
    app.onInit = [&] { PostMessage(window, kOpenModal, 0, 0); };
    EXPECT_EQ(app.Run(), 3);
    // If the modal message never arrived, no thread was started, and joining it would throw.
    if (sender.joinable()) sender.join();
    EXPECT_EQ(result, 7);
}

enum class When { BeforeRun, InInitInstance, FromAnotherThread };

class PostedClose : public MainLoop, public ::testing::WithParamInterface<When> {};

TEST_P(PostedClose, ClosesTheMainWindowAndEndsTheLoop) {
    std::thread poster;
    if (GetParam() == When::BeforeRun) {
        // Queued before the loop exists, so Run must find it when it starts.
        ASSERT_TRUE(PostMessage(window, WM_CLOSE, 0, 0));
    }
    app.onInit = [&] {
        if (GetParam() == When::InInitInstance) PostMessage(window, WM_CLOSE, 0, 0);
        if (GetParam() == When::FromAnotherThread)
            poster = std::thread([w = window] { PostMessage(w, WM_CLOSE, 0, 0); });
    };
    EXPECT_EQ(app.Run(), 0);
    if (poster.joinable()) poster.join();
    // Exactly one close: the message must be neither lost nor handled twice.
    EXPECT_EQ(frame.closes, 1);
    EXPECT_FALSE(IsWindow(window));
}

INSTANTIATE_TEST_SUITE_P(Times, PostedClose,
                         ::testing::Values(When::BeforeRun, When::InInitInstance, When::FromAnotherThread),
                         [](const auto& info) {
                             switch (info.param) {
                             case When::BeforeRun: return "BeforeRun";
                             case When::InInitInstance: return "InInitInstance";
                             default: return "FromAnotherThread";
                             }
                         });

TEST_F(MainLoop, QuitPostedBeforeRunEndsItWithItsCode) {
    // The quit message waits in the queue with its code, and Run must return that 6 without
    // closing the window.
    PostQuitMessage(6);
    EXPECT_EQ(app.Run(), 6);
    EXPECT_EQ(frame.closes, 0);
}

struct SignalCase {
    const char* name;
    int signal;
    bool fromAnotherThread;
};
// Lets GoogleTest print a case by its name instead of its raw bytes.
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class TerminateSignal : public MainLoop, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(TerminateSignal, ClosesTheMainWindowThroughTheLoop) {
    const SignalCase& c = GetParam();
    std::thread sender;
    app.onInit = [&] {
        // kill addresses the whole process, so the system may pick any thread that does not block
        // the signal; raise delivers it to the calling thread, here from inside the loop.
        if (c.fromAnotherThread) sender = std::thread([&] { ::kill(::getpid(), c.signal); });
        else QTimer::singleShot(0, [&] { ::raise(c.signal); });
    };
    EXPECT_EQ(app.Run(), 0);
    if (sender.joinable()) sender.join();
    EXPECT_EQ(frame.closes, 1);
    EXPECT_FALSE(IsWindow(window));
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminateSignal,
                         ::testing::Values(SignalCase{"SigtermRaisedInTheLoop", SIGTERM, false},
                                           SignalCase{"SigintRaisedInTheLoop", SIGINT, false},
                                           SignalCase{"SigtermToTheProcess", SIGTERM, true}),
                         [](const auto& info) { return std::string(info.param.name); });

enum class Flood { SlowOneMillisecondTimer, MessageThatRepostsItself };

class RuntimeFlood : public MainLoop, public ::testing::WithParamInterface<Flood> {};

// Runtime work that never runs dry must still let Qt's own events through.
TEST_P(RuntimeFlood, DoesNotStarveQtEvents) {
    constexpr UINT kAgain = WM_USER + 5;
    constexpr int kStarved = 2;
    const DWORD self = GetCurrentThreadId();
    // Shorter than the 10 s watchdog, so a starved loop ends with kStarved and not with kWatchdog.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    uintptr_t timer = 0;
    int handled = 0;
    // Clears the id, so the call after Run does nothing when the deadline has already stopped the
    // timer.
    auto stop = [&] {
        if (timer) KillTimer(nullptr, timer);
        timer = 0;
    };
    app.onThreadMessage = [&](const MSG& msg) {
        ++handled;
        if (std::chrono::steady_clock::now() > deadline) {
            stop();
            QCoreApplication::exit(kStarved);
            return;
        }
        if (msg.message == WM_TIMER) std::this_thread::sleep_for(2ms);  // longer than the timer's period
        // Each message posts its successor while being handled, so the queue is never empty for
        // long.
        if (msg.message == kAgain) PostThreadMessage(self, kAgain, 0, 0);
    };
    app.onInit = [&] {
        // With no window the timer belongs to the thread and its WM_TIMER arrives in
        // onThreadMessage. The id that SetTimer returns is needed to kill it.
        if (GetParam() == Flood::SlowOneMillisecondTimer) timer = SetTimer(nullptr, 0, 1, nullptr);
        else PostThreadMessage(self, kAgain, 0, 0);
        // The probe: this Qt timer ends the loop with 0, but only if Qt's events get a turn during
        // the flood.
        QTimer::singleShot(20ms, [] { QCoreApplication::exit(0); });
    };
    EXPECT_EQ(app.Run(), 0);
    stop();
    // Without this the test would also pass if the flood had never started.
    EXPECT_GT(handled, 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RuntimeFlood,
                         ::testing::Values(Flood::SlowOneMillisecondTimer, Flood::MessageThatRepostsItself),
                         [](const auto& info) {
                             return info.param == Flood::SlowOneMillisecondTimer ? "SlowTimer" : "Repost";
                         });

}  // namespace
