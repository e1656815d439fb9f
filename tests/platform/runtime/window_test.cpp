/*
 * Checks how sent and posted messages reach a window procedure. A send to another thread's window
 * runs there while the sender waits; on the own thread it is a direct call that overtakes posted
 * messages. A waiting sender must still serve sends to itself, and must be let go with 0 when the
 * receiving thread ends. Procedures reach their test's state through the window's user data, which
 * is atomic wherever two threads touch it.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "runtime_helpers.h"

namespace {

constexpr UINT kDouble = WM_USER + 1;

// Records the thread it ran on and answers twice wParam.
LRESULT Doubling(HWND window, UINT message, WPARAM wParam, LPARAM) {
    if (message != kDouble) return 0;
    // The user data must be an atomic DWORD. It stays 0 until kDouble has run, which later tests
    // use to show that it never did.
    static_cast<std::atomic<DWORD>*>(GetWindowUserData(window))->store(GetCurrentThreadId());
    return static_cast<LRESULT>(wParam * 2);
}

TEST(SendMessage, RunsOnTheOwningThreadAndReturnsItsResult) {
    std::atomic<DWORD> ranOn{0};
    WindowThread owner(&Doubling, &ranOn, "Doubler");
    ASSERT_NE(owner.Window(), nullptr);
    EXPECT_EQ(FindWindowA("Doubler", "test"), owner.Window());
    EXPECT_EQ(GetWindowThreadProcessId(owner.Window(), nullptr), owner.Id());

    EXPECT_EQ(SendMessage(owner.Window(), kDouble, 21, 0), 42);
    EXPECT_EQ(ranOn.load(), owner.Id());
    EXPECT_NE(ranOn.load(), GetCurrentThreadId());

    // Many senders at once each get their own answer.
    std::vector<std::thread> senders;
    for (WPARAM s = 0; s < 4; ++s) {
        senders.emplace_back([&, s] {
            for (WPARAM i = 0; i < 200; ++i) {
                // The senders' values do not overlap (0 to 199, 1000 to 1199 and so on), so an
                // answer given to the wrong sender is noticed.
                WPARAM value = s * 1000 + i;
                ASSERT_EQ(SendMessage(owner.Window(), kDouble, value, 0), static_cast<LRESULT>(value * 2));
            }
        });
    }
    for (auto& sender : senders) sender.join();
}

constexpr UINT kKick = WM_USER + 2;
constexpr UINT kAsk = WM_USER + 3;

struct Peer {
    // Filled in only after both windows exist, hence atomic: the owning thread is already running
    // by then.
    std::atomic<HWND> other{nullptr};
    std::atomic<int> answered{0};
};

// On kKick, asks the other peer's window while the other peer may be asking this one.
LRESULT PeerProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
    auto* peer = static_cast<Peer*>(GetWindowUserData(window));
    // Must answer without sending anything itself, since it runs while this thread may be waiting
    // in its own send.
    if (message == kAsk) return static_cast<LRESULT>(wParam + 1);
    // Blocks inside the procedure until the other thread answers, 6 for a wParam of 5. If both
    // peers do this at once, each can go on only by serving the other's kAsk while it waits.
    if (message == kKick && SendMessage(peer->other.load(), kAsk, wParam, 0) == static_cast<LRESULT>(wParam + 1))
        ++peer->answered;
    return 0;
}

TEST(SendMessage, TwoThreadsSendingToEachOtherDoNotDeadlock) {
    constexpr int kRounds = 300;
    Peer a, b;
    WindowThread threadA(&PeerProc, &a), threadB(&PeerProc, &b);
    // Both links must be set before the first kick, which sends to the window stored here.
    a.other = threadB.Window();
    b.other = threadA.Window();
    for (int i = 0; i < kRounds; ++i) {
        ASSERT_TRUE(PostMessage(threadA.Window(), kKick, i, 0));
        ASSERT_TRUE(PostMessage(threadB.Window(), kKick, i, 0));
    }
    // A count rises only on a right answer, so 300 on both sides means that no kick was lost or
    // answered wrongly.
    EXPECT_TRUE(WaitUntil([&] { return a.answered == kRounds && b.answered == kRounds; }))
        << a.answered << " and " << b.answered << " of " << kRounds;
}

TEST(SendMessage, ToWindowOfEndedThreadReturnsZero) {
    std::atomic<DWORD> ranOn{0};
    // The thread leaves its window undestroyed, so the end of the thread alone has to make the
    // handle invalid.
    WindowThread owner(&Doubling, &ranOn, "Orphan", /*destroyOnExit=*/false);
    HWND window = owner.Window();
    ASSERT_TRUE(owner.Stop());
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(SendMessage(window, kDouble, 21, 0), 0);
    EXPECT_FALSE(PostMessage(window, kDouble, 21, 0));
    EXPECT_EQ(ranOn.load(), 0u);
}

constexpr UINT kLeave = WM_USER + 4;

struct Leaver {
    std::atomic<HWND> window{nullptr};
    std::atomic<DWORD> ranOn{0};
    std::atomic<bool> leaving{false};
};

// Stops pumping on kLeave, then ends as soon as a message has been sent to its window.
DWORD LeaveWithSentMessageQueued(void* param) {
    auto* leaver = static_cast<Leaver*>(param);
    // Descriptor of this thread's queue event; it lets the thread notice an arriving message
    // without taking it.
    int event = GetMessageQueueEvent();
    leaver->window = CreateWindowA("Leaver", "", &Doubling, &leaver->ranOn);
    MSG msg;
    // Sends that arrive before kLeave are still served here; after this loop nothing is.
    while (GetMessage(&msg, nullptr, 0, 0) > 0 && msg.message != kLeave) {
    }
    uint64_t count;
    // Clears earlier wake-ups so that the poll below reacts only to something new. The loop ends
    // when read finds nothing, which needs a non-blocking descriptor.
    while (::read(event, &count, sizeof count) > 0) {
    }
    // Set only after the draining; a send made earlier could have its wake-up swallowed.
    leaver->leaving = true;
    pollfd ready{event, POLLIN, 0};
    // Ends with the message still queued. Exit code 0 means that something arrived, 1 that 10
    // seconds passed without it.
    return ::poll(&ready, 1, 10000) == 1 ? 0 : 1;
}

TEST(SendMessage, SenderWaitingOnAThreadThatEndsGetsZero) {
    Leaver leaver;
    DWORD id = 0;
    HANDLE thread = CreateThread(&LeaveWithSentMessageQueued, &leaver, 0, &id);
    ASSERT_TRUE(WaitUntil([&] { return leaver.window.load() != nullptr; }));
    ASSERT_TRUE(PostThreadMessage(id, kLeave, 0, 0));
    ASSERT_TRUE(WaitUntil([&] { return leaver.leaving.load(); }));

    std::atomic<bool> returned{false};
    // Starts at -1 so that the 0 checked below must come from SendMessage. It is read only after
    // the join.
    LRESULT result = -1;
    std::thread sender([&] {
        result = SendMessage(leaver.window.load(), kDouble, 21, 0);
        returned = true;
    });
    ASSERT_EQ(WaitForSingleObject(thread, kThreadEndMs), WAIT_OBJECT_0);
    DWORD code = 99;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 0u) << "the send never reached the thread's queue";
    CloseHandle(thread);

    bool done = WaitUntil([&] { return returned.load(); });
    EXPECT_TRUE(done) << "the sender still waits on a thread that ended";
    // Joining a sender that never returns would hang the whole run.
    if (!done) {
        sender.detach();
        return;
    }
    sender.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(leaver.ranOn.load(), 0u);
}

struct Calls {
    int posted = 0;
    int sent = 0;
    DWORD thread = 0;
};

LRESULT CountCalls(HWND window, UINT message, WPARAM wParam, LPARAM) {
    auto* calls = static_cast<Calls*>(GetWindowUserData(window));
    calls->thread = GetCurrentThreadId();
    if (message == WM_USER + 1) ++calls->posted;
    if (message != WM_USER + 2) return 0;
    ++calls->sent;
    // Nested sends on the own thread are plain calls too.
    return wParam == 0 ? 100 : SendMessage(window, WM_USER + 2, wParam - 1, 0) + 1;
}

TEST(SendMessage, OnTheOwnThreadCallsTheProcedureAtOnce) {
    // Leftovers of earlier tests on this thread would otherwise be what PeekMessage finds below.
    DrainOwnQueue();
    Calls calls;
    HWND window = CreateWindowA("Direct", "", &CountCalls, &calls);
    // Posted first, yet it must stay queued until it is fetched and dispatched below.
    ASSERT_TRUE(PostMessage(window, WM_USER + 1, 0, 0));
    EXPECT_EQ(SendMessage(window, WM_USER + 2, 3, 0), 103);
    EXPECT_EQ(calls.sent, 4);
    EXPECT_EQ(calls.posted, 0) << "the send went through the queue, past a posted message";
    EXPECT_EQ(calls.thread, GetCurrentThreadId());

    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    DispatchMessage(&msg);
    EXPECT_EQ(calls.posted, 1);
    DestroyWindow(window);
}

}  // namespace
