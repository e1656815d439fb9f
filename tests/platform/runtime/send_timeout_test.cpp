#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "runtime_helpers.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr UINT kDouble = WM_USER + 1;
constexpr UINT kHold = WM_USER + 2;  // runs until the test lets it go
constexpr UINT kAskBack = WM_USER + 3;

struct Receiver {
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    std::atomic<int> doubled{0};
    std::atomic<int> heldDone{0};
    std::atomic<HWND> askBack{nullptr};
};

LRESULT ReceiverProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
    auto* receiver = static_cast<Receiver*>(GetWindowUserData(window));
    switch (message) {
    case kDouble: ++receiver->doubled; return LRESULT(wParam * 2);
    case kHold:
        receiver->holding = true;
        WaitUntil([&] { return receiver->release.load(); });
        ++receiver->heldDone;
        return 99;
    case kAskBack: {
        // Asks the window of the thread that is waiting on this very send.
        DWORD_PTR answer = 0;
        return SendMessageTimeout(receiver->askBack.load(), kDouble, wParam, 0, SMTO_NORMAL, 300, &answer)
                   ? LRESULT(answer)
                   : -1;
    }
    default: return 0;
    }
}

TEST(SendMessageTimeout, AnsweredInTimeGivesTheResult) {
    Receiver receiver;
    WindowThread owner(&ReceiverProc, &receiver);
    for (UINT flags : {SMTO_NORMAL, SMTO_BLOCK}) {
        DWORD_PTR result = 0;
        EXPECT_TRUE(SendMessageTimeout(owner.Window(), kDouble, 21, 0, flags, 5000, &result)) << flags;
        EXPECT_EQ(result, 42u) << flags;
    }
    // On the own thread it is a plain call, whatever the time limit.
    Receiver own;
    HWND window = CreateWindowA("OwnThread", "", &ReceiverProc, &own);
    DWORD_PTR result = 0;
    EXPECT_TRUE(SendMessageTimeout(window, kDouble, 5, 0, SMTO_NORMAL, 0, &result));
    EXPECT_EQ(result, 10u);
    DestroyWindow(window);
    EXPECT_FALSE(SendMessageTimeout(window, kDouble, 5, 0, SMTO_NORMAL, 100, &result));
}

TEST(SendMessageTimeout, ABusyReceiverTimesOutAndTheUntakenMessageNeverRuns) {
    Receiver receiver;
    WindowThread owner(&ReceiverProc, &receiver);
    ASSERT_TRUE(PostMessage(owner.Window(), kHold, 0, 0));
    ASSERT_TRUE(WaitUntil([&] { return receiver.holding.load(); }));

    DWORD_PTR result = 123;
    const auto start = steady_clock::now();
    EXPECT_FALSE(SendMessageTimeout(owner.Window(), kDouble, 21, 0, SMTO_NORMAL, 50, &result));
    EXPECT_GE(steady_clock::now() - start, milliseconds(50));
    EXPECT_EQ(result, 0u);

    receiver.release = true;
    // Queued behind nothing now: once this is answered, a withdrawn send would have run too.
    EXPECT_EQ(SendMessage(owner.Window(), kDouble, 1, 0), 2);
    EXPECT_EQ(receiver.doubled.load(), 1) << "the timed-out send still ran";
}

TEST(SendMessageTimeout, ALateAnswerIsDroppedAndTheNextSendGetsItsOwn) {
    Receiver receiver;
    WindowThread owner(&ReceiverProc, &receiver);
    DWORD_PTR result = 0;
    EXPECT_FALSE(SendMessageTimeout(owner.Window(), kHold, 0, 0, SMTO_NORMAL, 500, &result));
    ASSERT_TRUE(receiver.holding.load()) << "the receiver had taken the send before the time ran out";

    // The procedure answers into a send nobody waits for any more.
    receiver.release = true;
    ASSERT_TRUE(WaitUntil([&] { return receiver.heldDone.load() == 1; }));
    EXPECT_TRUE(SendMessageTimeout(owner.Window(), kDouble, 21, 0, SMTO_NORMAL, 5000, &result));
    EXPECT_EQ(result, 42u);
}

TEST(SendMessageTimeout, OnlyANormalWaitServesSendsToTheWaitingThread) {
    struct Case {
        UINT flags;
        DWORD_PTR answer;  // as the receiver's ask back to the waiting thread ends
    };
    for (Case c : {Case{SMTO_NORMAL, 42}, Case{SMTO_BLOCK, DWORD_PTR(-1)}}) {
        Receiver receiver, asker;
        WindowThread owner(&ReceiverProc, &receiver);
        DWORD_PTR result = 0;
        BOOL sent = FALSE;
        // The waiting thread owns the window asked back, so it is a runtime thread of its own.
        ASSERT_TRUE(RunOnThread([&] {
            HWND own = CreateWindowA("Asker", "", &ReceiverProc, &asker);
            receiver.askBack = own;
            sent = SendMessageTimeout(owner.Window(), kAskBack, 21, 0, c.flags, 5000, &result);
            DestroyWindow(own);
        }));
        EXPECT_TRUE(sent) << c.flags;
        EXPECT_EQ(result, c.answer) << c.flags;
    }
}

TEST(SendMessageTimeout, AReceiverThatEndsFailsTheSend) {
    Receiver receiver;
    WindowThread owner(&ReceiverProc, &receiver, "Ending", /*destroyOnExit=*/false);
    HWND window = owner.Window();
    ASSERT_TRUE(owner.Stop());
    DWORD_PTR result = 5;
    EXPECT_FALSE(SendMessageTimeout(window, kDouble, 21, 0, SMTO_NORMAL, 1000, &result));
    EXPECT_EQ(result, 0u);
}

}  // namespace
