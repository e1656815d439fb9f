// The Qt shell under the offscreen platform: boxes shown by the main thread, work run there, and
// the headless line where the mode asks for it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QThread>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "qt_pump.h"
#include "runtime.h"
#include "scoped_env.h"
#include "stderr_capture.h"
#include "ui_application.h"
#include "ui_mode.h"
#include "ui_thread.h"

namespace {

using namespace std::chrono_literals;

// Returns the first visible message box among the top-level widgets, or null when none is up yet,
// which the polling in BoxHand treats as "look again at the next tick".
QMessageBox* ShownBox() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
    return nullptr;
}

// What a box looked like when the test's hand reached it, and the button it pressed.
struct Seen {
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QList<QMessageBox::StandardButton> buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    bool onMainThread = false;
};

// Watches for a box from the main thread's loop (the box's own nested loop included) and
// presses `press` on it, or Escape when `press` is NoButton.
class BoxHand {
public:
    explicit BoxHand(QMessageBox::StandardButton press) : m_press(press) {
        // The timer needs the application's event dispatcher, so a hand must be made after Start()
        // and on the main thread. The timer is a member, so the connection and its captured this
        // end with the hand.
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Look(); });
        m_timer.start(5);
    }
    std::optional<Seen> seen;

private:
    void Look() {
        QMessageBox* box = ShownBox();
        // A hand answers one box only: once seen is filled, later ticks do nothing. A test with
        // several boxes needs a new hand for each.
        if (!box || seen) return;
        Seen s;
        s.caption = box->windowTitle();
        s.text = box->text();
        s.icon = box->icon();
        for (QAbstractButton* button : box->buttons()) s.buttons.push_back(box->standardButton(button));
        // Sorting by enum value makes the list independent of the order in which the box reports
        // its buttons, so it can be compared directly with BoxCase::buttons.
        std::sort(s.buttons.begin(), s.buttons.end());
        s.defaultButton = box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton;
        s.onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        // Recorded before the press, because the press ends the box and the test reads these
        // values after it has gone.
        seen = s;
        if (m_press == QMessageBox::NoButton) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            // Sent straight to the box, so it does not depend on keyboard focus. sendEvent
            // delivers before it returns, which is why an event on the stack will do.
            QCoreApplication::sendEvent(box, &escape);
        } else {
            // The button must be one the box really has, since button() returns null for any
            // other.
            box->button(m_press)->click();
        }
    }

    QMessageBox::StandardButton m_press;
    QTimer m_timer;
};

class UiShell : public ::testing::Test {
protected:
    // Separate from SetUp so that a test can change the environment first, as the headless test
    // does with TAVOLIN_UI.
    void Start(bool needsWindows = true) {
        m_app = CreateUiApplication(m_argc, m_argv, needsWindows);
    }
    void SetUp() override {
        // The starting point for each test: no forced mode and no X or Wayland display, with the
        // offscreen platform alone making Qt boxes possible.
        env.Set("TAVOLIN_UI", nullptr);
        env.Set("DISPLAY", nullptr);
        env.Set("WAYLAND_DISPLAY", nullptr);
        env.Set("QT_QPA_PLATFORM", "offscreen");
    }
    // The application goes while the environment is still the test's own. A test that has already
    // reset it leaves a null pointer, for which this does nothing.
    void TearDown() override { m_app.reset(); }

    ScopedEnv env;
    std::unique_ptr<QCoreApplication> m_app;

private:
    // Qt keeps references to argc and argv, so they are members that outlive the application
    // instead of locals of Start().
    int m_argc = 1;
    char m_name[16] = "ui_shell_test";
    char* m_argv[2] = {m_name, nullptr};
};

TEST_F(UiShell, WorkerBoxIsShownByTheMainThreadWhileTheWorkerWaits) {
    Start();
    BoxHand hand(QMessageBox::Yes);
    std::atomic<int> answer{0};
    std::thread worker([&] {
        answer = MessageBoxA(nullptr, "Save the slide?\nIt is new.", "DeckPad", MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);
    });
    // The worker is blocked inside MessageBoxA until the box is answered, so the main thread must
    // run events before it joins. Zero can stand for "no answer yet" because the button IDs are
    // not zero.
    EXPECT_TRUE(PumpUntil([&] { return answer != 0; }, 10s));
    worker.join();
    EXPECT_EQ(answer, IDYES);
    ASSERT_TRUE(hand.seen);
    EXPECT_TRUE(hand.seen->onMainThread);
    EXPECT_EQ(hand.seen->caption, "DeckPad");
    EXPECT_EQ(hand.seen->text, "Save the slide?\nIt is new.");
    EXPECT_EQ(hand.seen->icon, QMessageBox::Question);
    // The second of Yes, No and Cancel is No. The hand pressed Yes, so IDYES above comes from the
    // press and not from the default.
    EXPECT_EQ(hand.seen->defaultButton, QMessageBox::No);
}

struct BoxCase {
    UINT type;
    QList<QMessageBox::StandardButton> buttons;  // in StandardButton order
    QMessageBox::StandardButton defaultButton;
    QMessageBox::Icon icon;
    QMessageBox::StandardButton press;  // NoButton: Escape
    int answer;
};

TEST_F(UiShell, BoxTypesGiveTheirButtonsIconAndAnswers) {
    Start();
    using B = QMessageBox;
    // Each row with more than one button expects an answer other than its default, so returning
    // the default would fail. Escape gives IDCANCEL where there is a Cancel button, and IDOK for a
    // lone OK.
    const BoxCase cases[] = {
        {MB_OK, {B::Ok}, B::Ok, B::NoIcon, B::Ok, IDOK},
        {MB_OK | MB_ICONINFORMATION, {B::Ok}, B::Ok, B::Information, B::NoButton, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONEXCLAMATION, {B::Ok, B::Cancel}, B::Cancel, B::Warning, B::Ok, IDOK},
        {MB_OKCANCEL, {B::Ok, B::Cancel}, B::Ok, B::NoIcon, B::NoButton, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3 | MB_ICONSTOP, {B::Abort, B::Retry, B::Ignore}, B::Ignore, B::Critical,
         B::Retry, IDRETRY},
        {MB_YESNOCANCEL, {B::Yes, B::No, B::Cancel}, B::Yes, B::NoIcon, B::NoButton, IDCANCEL},
        {MB_YESNO | MB_DEFBUTTON2, {B::Yes, B::No}, B::No, B::NoIcon, B::Yes, IDYES},
        {MB_RETRYCANCEL, {B::Retry, B::Cancel}, B::Retry, B::NoIcon, B::Cancel, IDCANCEL},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type 0x" << std::hex << c.type);
        BoxHand hand(c.press);
        // On the main thread the box runs at once, in its own loop.
        EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", c.type), c.answer);
        // Stops here if no box was seen, since the lines below dereference the optional.
        ASSERT_TRUE(hand.seen);
        EXPECT_EQ(hand.seen->buttons, c.buttons);
        EXPECT_EQ(hand.seen->defaultButton, c.defaultButton);
        EXPECT_EQ(hand.seen->icon, c.icon);
    }
}

TEST_F(UiShell, HeadlessModeWritesTheLineWhileWindowsShow) {
    env.Set("TAVOLIN_UI", "headless");
    Start();
    ASSERT_NE(qobject_cast<QApplication*>(m_app.get()), nullptr);
    QWidget window;
    window.show();
    ASSERT_TRUE(PumpUntil([&] { return window.isVisible(); }, 10s));
    BoxHand hand(QMessageBox::Ok);  // would close a Qt box, so a wrong shell fails rather than hangs
    StderrCapture capture;
    // With nobody to press a button the default is the answer: MB_DEFBUTTON2 picks Cancel here,
    // and the worker's MB_YESNO without a flag gives its first button, Yes.
    int fromMain = MessageBoxA(nullptr, "Host not found.\nRetrying.", "DeskWand", MB_OKCANCEL | MB_DEFBUTTON2);
    std::atomic<int> fromWorker{0};
    std::thread worker([&] { fromWorker = MessageBoxA(nullptr, "Again", "DeskWand", MB_YESNO); });
    EXPECT_TRUE(PumpUntil([&] { return fromWorker != 0; }, 10s));
    worker.join();
    const std::string text = capture.Text();
    EXPECT_EQ(fromMain, IDCANCEL);
    EXPECT_EQ(fromWorker, IDYES);
    EXPECT_FALSE(hand.seen);
    // The line break inside the message is expected as a backslash and an n, so one box stays one
    // line of output.
    EXPECT_NE(text.find("MessageBox: DeskWand: Host not found.\\nRetrying.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("MessageBox: DeskWand: Again\n"), std::string::npos) << text;
}

TEST_F(UiShell, WithoutADisplayWindowsDrawOffscreenAndBoxesGoToStderr) {
    // Removes the last variable that counted as a display. Start() must still produce a working
    // QApplication, with HasDisplay() unchanged afterwards.
    env.Set("QT_QPA_PLATFORM", nullptr);
    Start();
    ASSERT_NE(qobject_cast<QApplication*>(m_app.get()), nullptr);
    EXPECT_EQ(QGuiApplication::platformName(), "offscreen");
    EXPECT_FALSE(HasDisplay()) << "what comes later, and the programs started, still see no display";
    StderrCapture capture;
    EXPECT_EQ(MessageBoxA(nullptr, "No display", "DeckPad", MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_NE(capture.Text().find("MessageBox: DeckPad: No display\n"), std::string::npos);
}

TEST_F(UiShell, WithoutWindowsTheApplicationIsACoreOneAndBoxesGoToStderr) {
    // The environment would allow Qt boxes, so it is the missing window support alone that sends
    // this one to stderr.
    Start(/*needsWindows=*/false);
    EXPECT_EQ(qobject_cast<QApplication*>(m_app.get()), nullptr);
    StderrCapture capture;
    EXPECT_EQ(MessageBoxA(nullptr, "Port busy", "TavolinPC", MB_OK), IDOK);
    EXPECT_NE(capture.Text().find("MessageBox: TavolinPC: Port busy\n"), std::string::npos);
}

TEST_F(UiShell, WorkRunsOnTheMainThreadAndReturnsOnceItHasRun) {
    Start();
    const auto mainThread = std::this_thread::get_id();
    bool ranHere = false;
    // A call from the main thread has to run the work directly, because waiting for its own loop
    // would never end.
    EXPECT_TRUE(RunOnUiThread([&] { ranHere = true; }));
    EXPECT_TRUE(ranHere);  // at once, no events pumped

    std::atomic<bool> returned{false};
    std::thread::id ranOn;
    int value = 0;
    bool seenAtReturn = false;
    std::thread worker([&] {
        bool ran = RunOnUiThread([&] {
            ranOn = std::this_thread::get_id();
            value = 42;
        });
        // Checked in the worker right after the call, to show that the work had finished by then
        // and not merely by the time of the join.
        seenAtReturn = ran && value == 42;
        returned = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return returned.load(); }, 10s));
    worker.join();
    EXPECT_EQ(ranOn, mainThread);
    EXPECT_TRUE(seenAtReturn);
}

// The host's main thread waits inside the runtime for a plugin's thread to end; a box that
// thread asks for meanwhile must be shown, not wait for an event loop that is not running.
TEST_F(UiShell, WorkerBoxIsShownWhileTheMainThreadWaitsInTheRuntime) {
    Start();
    BoxHand hand(QMessageBox::Retry);
    // Lives on the test's stack and is written by the other thread, so it is read only after the
    // wait below reports that the thread has ended.
    struct Asked {
        int answer = 0;
        std::thread::id ranOn;
    } asked;
    HANDLE thread = CreateThread(
        [](void* p) -> DWORD {
            auto& a = *static_cast<Asked*>(p);
            RunOnUiThread([&] { a.ranOn = std::this_thread::get_id(); });
            a.answer = MessageBoxA(nullptr, "Unloading", "Plugin", MB_RETRYCANCEL);
            return 0;
        },
        &asked, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // The wake mask is 0, so input cannot end the wait, and WAIT_OBJECT_0 means the thread
    // finished within 20 seconds. Its work and its box must both be served from inside this call.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &thread, FALSE, 20000, 0), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_EQ(asked.ranOn, std::this_thread::get_id());
    EXPECT_EQ(asked.answer, IDRETRY);
    ASSERT_TRUE(hand.seen);
    EXPECT_EQ(hand.seen->text, "Unloading");
}

TEST_F(UiShell, AfterTheLoopEndsWorkersAreNotHeldAndTheirBoxesGoToStderr) {
    Start();
    // Queued instead of called directly, because a quit() before exec() has no effect. The loop
    // starts, handles this and ends.
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    StderrCapture capture;
    int answer = 0;
    // Starts as true so that the false expected below can only come from RunOnUiThread.
    bool ran = true;
    std::thread worker([&] {
        ran = RunOnUiThread([] {});
        answer = MessageBoxA(nullptr, "Closing", "TavolinPC", MB_OKCANCEL);
    });
    worker.join();  // a worker held here would hang the test until its time-out
    EXPECT_FALSE(ran);
    EXPECT_EQ(answer, IDOK);
    EXPECT_NE(capture.Text().find("MessageBox: TavolinPC: Closing\n"), std::string::npos);
}

TEST_F(UiShell, WorkWaitingAsTheApplicationGoesIsDroppedAndItsCallerReleased) {
    Start();
    std::atomic<bool> ran{false};
    // Starts at -1 so that 0 shows the call came back and reported that the work did not run.
    std::atomic<int> result{-1};
    // Whether the worker asks before or after the application goes, nothing may run and the
    // worker must come back.
    std::thread worker([&] { result = RunOnUiThread([&] { ran = true; }) ? 1 : 0; });
    // No events are pumped before this, so work already queued has had no turn. The join comes
    // after it because destroying the application is what must release a waiting worker.
    m_app.reset();
    worker.join();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(ran);
}

}  // namespace
