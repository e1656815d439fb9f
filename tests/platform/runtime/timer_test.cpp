/*
 * Checks thread and window timers as their messages come out of the queue. GetMessage yields
 * WM_TIMER when a timer is due and no posted message waits; a window's timer then needs
 * DispatchMessage to reach its procedure. GetNextTimerDelay shows what is still armed: 0 for a due
 * timer, INFINITE when none is left.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "runtime_helpers.h"

namespace {

using namespace std::chrono_literals;

// Each test runs on a thread of its own: its timers die with it, and a hang fails in time.

TEST(ThreadTimer, RepeatsWithItsIdUntilKilled) {
    // A failed ASSERT inside the lambda leaves only the lambda; googletest still records the
    // failure for the test.
    EXPECT_TRUE(RunOnThread([] {
        // Without a window the id passed in is 0 and the runtime chooses a nonzero one, which each
        // WM_TIMER carries in wParam.
        uintptr_t id = SetTimer(nullptr, 0, 5, nullptr);
        ASSERT_NE(id, 0u);
        MSG msg;
        for (int i = 0; i < 3; ++i) {
            ASSERT_GT(GetMessage(&msg, nullptr, 0, 0), 0);
            EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
            EXPECT_EQ(msg.wParam, id);
            EXPECT_EQ(msg.hwnd, nullptr);
        }
        EXPECT_TRUE(KillTimer(nullptr, id));
        EXPECT_FALSE(KillTimer(nullptr, id));
        // Were the killed timer alive, it would fire several times before this slower one.
        uintptr_t probe = SetTimer(nullptr, 0, 50, nullptr);
        ASSERT_GT(GetMessage(&msg, nullptr, 0, 0), 0);
        EXPECT_EQ(msg.wParam, probe);
        KillTimer(nullptr, probe);
    }));
}

TEST(ThreadTimer, RearmedWithItsIdKeepsIt) {
    EXPECT_TRUE(RunOnThread([] {
        uintptr_t id = SetTimer(nullptr, 0, 60000, nullptr);
        // Passing the existing id replaces the period of that timer, 60000 ms by 5 ms, rather than
        // adding another.
        EXPECT_EQ(SetTimer(nullptr, id, 5, nullptr), id);
        MSG msg;
        ASSERT_GT(GetMessage(&msg, nullptr, 0, 0), 0);  // a minute away unless re-armed
        EXPECT_EQ(msg.wParam, id);
        EXPECT_TRUE(KillTimer(nullptr, id));
        EXPECT_EQ(GetNextTimerDelay(), INFINITE) << "re-arming left a second timer behind";
    }));
}

TEST(ThreadTimer, DueTimerWaitsBehindPostedMessages) {
    EXPECT_TRUE(RunOnThread([] {
        uintptr_t id = SetTimer(nullptr, 0, 1, nullptr);
        // The timer has to be due before anything is posted, or the order below would prove
        // nothing.
        ASSERT_TRUE(WaitUntil([] { return GetNextTimerDelay() == 0; }));
        // Taken here because inside the new thread the call would give that thread's id.
        DWORD self = GetCurrentThreadId();
        // The join makes sure that all three messages are queued before the first GetMessage.
        std::thread([self] {
            for (WPARAM i = 0; i < 3; ++i) PostThreadMessage(self, WM_USER, i, 0);
        }).join();
        MSG msg;
        for (WPARAM i = 0; i < 3; ++i) {
            ASSERT_GT(GetMessage(&msg, nullptr, 0, 0), 0);
            EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
            EXPECT_EQ(msg.wParam, i);
        }
        ASSERT_GT(GetMessage(&msg, nullptr, 0, 0), 0);
        EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
        KillTimer(nullptr, id);
    }));
}

TEST(ThreadTimer, ShortTimerWithSlowHandlerDoesNotStarveALongerOne) {
    EXPECT_TRUE(RunOnThread([] {
        // After each 2 ms handler the 1 ms timer is due again, so a queue that always favoured it
        // would never deliver the 20 ms one.
        uintptr_t fast = SetTimer(nullptr, 0, 1, nullptr);
        uintptr_t slow = SetTimer(nullptr, 0, 20, nullptr);
        // Ends a starved run as a failure; the fast timer keeps GetMessage from blocking past it.
        auto deadline = std::chrono::steady_clock::now() + 5s;
        bool slowFired = false;
        MSG msg;
        while (!slowFired && std::chrono::steady_clock::now() < deadline && GetMessage(&msg, nullptr, 0, 0) > 0) {
            if (msg.wParam == slow) slowFired = true;
            else std::this_thread::sleep_for(2ms);  // the handler outlasts the fast timer's period
        }
        EXPECT_TRUE(slowFired);
        KillTimer(nullptr, fast);
        KillTimer(nullptr, slow);
    }));
}

// Plain fields suffice, as the window, its timer and the checks share one thread.
struct TimerHits {
    HWND window = nullptr;
    WPARAM id = 0;
    int count = 0;
};

LRESULT CountTimer(HWND window, UINT message, WPARAM wParam, LPARAM) {
    auto* hits = static_cast<TimerHits*>(GetWindowUserData(window));
    if (message == WM_TIMER) {
        hits->window = window;
        hits->id = wParam;
        ++hits->count;
    }
    return 0;
}

TEST(WindowTimer, IsDispatchedToItsWindowAndDiesWithIt) {
    EXPECT_TRUE(RunOnThread([] {
        TimerHits hits;
        HWND window = CreateWindowA("TimerWindow", "", &CountTimer, &hits);
        // With a window the caller's own id is kept.
        EXPECT_EQ(SetTimer(window, 42, 2, nullptr), 42u);
        MSG msg;
        ASSERT_GT(GetMessage(&msg, nullptr, 0, 0), 0);
        EXPECT_EQ(msg.hwnd, window);
        // Fetching the message does not run the procedure; only this call raises count to 1.
        DispatchMessage(&msg);
        EXPECT_EQ(hits.count, 1);
        EXPECT_EQ(hits.window, window);
        EXPECT_EQ(hits.id, 42u);
        DestroyWindow(window);
        EXPECT_EQ(GetNextTimerDelay(), INFINITE) << "the destroyed window's timer still runs";
    }));
}

}  // namespace
