// MsgWaitForMultipleObjects: waiting for threads while serving what is sent to the waiter, and
// the posted input that may end the wait.
#include <gtest/gtest.h>

#include <atomic>

#include "runtime_helpers.h"

namespace {

// Sent with SendMessage, so the sender blocks until AnswerAsk has returned; kNote is posted and
// merely waits in the queue.
constexpr UINT kAsk = WM_USER + 1;
constexpr UINT kNote = WM_USER + 2;

// Keeps a thread alive until the test posts WM_QUIT to it, for which GetMessage returns 0. The
// tests can therefore choose the moment a thread handle becomes signalled.
DWORD PumpUntilQuit(void*) {
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0) {
    }
    return 0;
}

struct Asked {
    std::atomic<DWORD> servedOn{0};
};

// Runs on the thread that owns the window and notes that thread's id in the Asked behind the user
// data. The answer is six times wParam, so the 7 sent by SendThenEnd comes back as 42.
LRESULT AnswerAsk(HWND window, UINT message, WPARAM wParam, LPARAM) {
    if (message != kAsk) return 0;
    static_cast<Asked*>(GetWindowUserData(window))->servedOn = GetCurrentThreadId();
    return LRESULT(wParam) * 6;
}

struct Sender {
    HWND window;
    std::atomic<LRESULT> answer{0};
};

// Sends to the waiter's window and ends only once it has the answer.
DWORD SendThenEnd(void* p) {
    auto* sender = static_cast<Sender*>(p);
    sender->answer = SendMessage(sender->window, kAsk, 7, 0);
    return 0;
}

TEST(MsgWait, ServesWhatTheAwaitedThreadSendsToTheWaiterBeforeItEnds) {
    Asked asked;
    HWND window = CreateWindowA(nullptr, nullptr, &AnswerAsk, &asked);
    Sender sender{window};
    HANDLE thread = CreateThread(&SendThenEnd, &sender, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // The wake mask is 0, yet sent messages must still be served here. Otherwise the sender would
    // stay blocked in SendMessage, its thread would not end, and the wait would run out after
    // kThreadEndMs.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &thread, FALSE, kThreadEndMs, 0), WAIT_OBJECT_0);
    EXPECT_EQ(asked.servedOn.load(), GetCurrentThreadId()) << "the window's procedure runs on its own thread";
    EXPECT_EQ(sender.answer.load(), 42);
    CloseHandle(thread);
    DestroyWindow(window);
}

TEST(MsgWait, WaitsForTheFirstThreadToEndOrForAll) {
    HANDLE threads[2];
    DWORD ids[2];
    for (int i = 0; i < 2; ++i) ASSERT_NE(threads[i] = CreateThread(&PumpUntilQuit, nullptr, 0, &ids[i]), nullptr);
    EXPECT_EQ(MsgWaitForMultipleObjects(2, threads, FALSE, 20, 0), WAIT_TIMEOUT);
    PostThreadMessage(ids[1], WM_QUIT, 0, 0);
    // Without wait-all the result carries the index of the thread that ended: ids[1] was told to
    // quit, so index 1 is expected while thread 0 keeps pumping.
    EXPECT_EQ(MsgWaitForMultipleObjects(2, threads, FALSE, kThreadEndMs, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(MsgWaitForMultipleObjects(2, threads, TRUE, 20, 0), WAIT_TIMEOUT) << "one still runs";
    PostThreadMessage(ids[0], WM_QUIT, 0, 0);
    EXPECT_EQ(MsgWaitForMultipleObjects(2, threads, TRUE, kThreadEndMs, 0), WAIT_OBJECT_0);
    for (HANDLE thread : threads) CloseHandle(thread);
}

struct WakeCase {
    const char* what;
    DWORD wakeMask;
    bool ends;
};

void PrintTo(const WakeCase& c, std::ostream* out) { *out << c.what; }

class MsgWaitWake : public ::testing::TestWithParam<WakeCase> {};

TEST_P(MsgWaitWake, APostedMessageEndsTheWaitOnlyWhenItsKindIsAskedForAndStaysQueued) {
    DrainOwnQueue();
    DWORD id = 0;
    HANDLE busy = CreateThread(&PumpUntilQuit, nullptr, 0, &id);
    ASSERT_NE(busy, nullptr);
    // Taken before the lambda, because GetCurrentThreadId inside it would name the helper thread.
    const DWORD self = GetCurrentThreadId();
    // Posted from another thread, before or during the wait: either way it must be seen.
    ASSERT_TRUE(RunOnThread([&] { PostThreadMessage(self, kNote, 5, 0); }));
    // Input is reported as WAIT_OBJECT_0 plus the number of handles, here 1. The busy thread holds
    // index 0 and runs until the WM_QUIT below, so it cannot be what ends the wait.
    const DWORD expected = GetParam().ends ? WAIT_OBJECT_0 + 1 : WAIT_TIMEOUT;
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &busy, FALSE, GetParam().ends ? kThreadEndMs : 20, GetParam().wakeMask),
              expected);
    MSG msg{};
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) << "the wait takes nothing from the queue";
    EXPECT_EQ(msg.message, kNote);
    EXPECT_EQ(msg.wParam, 5u);
    PostThreadMessage(id, WM_QUIT, 0, 0);
    EXPECT_EQ(WaitForSingleObject(busy, kThreadEndMs), WAIT_OBJECT_0);
    CloseHandle(busy);
}

INSTANTIATE_TEST_SUITE_P(Masks, MsgWaitWake,
                         ::testing::Values(WakeCase{"NoInput", 0, false}, WakeCase{"TimersOnly", QS_TIMER, false},
                                           WakeCase{"PostedMessages", QS_POSTMESSAGE, true},
                                           WakeCase{"AllInput", QS_ALLINPUT, true}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(MsgWait, ADueTimerEndsAWaitForTimersAndIsThenTaken) {
    DrainOwnQueue();
    uintptr_t timer = SetTimer(nullptr, 0, 10, nullptr);
    ASSERT_NE(timer, 0u);
    // The timer is not among the kinds asked for, so this wait has to run out. With no handles the
    // count is 0, which is why the next wait reports input as plain WAIT_OBJECT_0.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_POSTMESSAGE), WAIT_TIMEOUT);
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, kThreadEndMs, QS_TIMER), WAIT_OBJECT_0);
    MSG msg{};
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_TIMER));
    EXPECT_EQ(msg.wParam, timer);
    KillTimer(nullptr, timer);
}

TEST(MsgWait, AMissingHandleFails) {
    HANDLE none = nullptr;
    // Both a null entry in the array and a null array with a count of 1 must give WAIT_FAILED. The
    // zero timeout keeps the call short, and WAIT_TIMEOUT would be a wrong result.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &none, FALSE, 0, 0), WAIT_FAILED);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, nullptr, FALSE, 0, 0), WAIT_FAILED);
}

}  // namespace
