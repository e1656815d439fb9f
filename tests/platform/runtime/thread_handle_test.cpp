/*
 * Checks thread handles from creation to closing: waits, exit codes, suspension, duplicates and
 * the signal mask of new threads. Messages are posted by thread id while waits and exit codes go
 * through the handle. The thread functions return what they saw, mostly a number taken from a
 * message, so the exit code shows that the right message arrived.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>

#include "runtime_helpers.h"

namespace {

// Ends with 70 + the WM_QUIT code.
DWORD PumpUntilQuit(void*) {
    MSG msg;
    // Other messages are dropped undispatched. WM_QUIT makes GetMessage return 0 and leaves its
    // code in wParam, so 7 ends the thread with 77.
    while (GetMessage(&msg, nullptr, 0, 0) > 0) {
    }
    return 70 + static_cast<DWORD>(msg.wParam);
}

TEST(ThreadHandle, WaitTimesOutWhileRunningAndSucceedsOnceEnded) {
    DWORD id = 0;
    HANDLE thread = CreateThread(&PumpUntilQuit, nullptr, 0, &id);
    ASSERT_NE(thread, nullptr);
    // A zero time limit only polls; the next call really waits.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);

    ASSERT_TRUE(PostThreadMessage(id, WM_QUIT, 7, 0));
    EXPECT_EQ(WaitForSingleObject(thread, kThreadEndMs), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "an ended thread stays signalled";
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 77u);
    EXPECT_TRUE(CloseHandle(thread));
}

// 1 for each of SIGINT and SIGTERM that the calling thread blocks.
DWORD TerminationSignalsBlocked(void*) {
    // With a null set pthread_sigmask changes nothing and only reports the current mask.
    sigset_t mask;
    ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return DWORD(sigismember(&mask, SIGINT) == 1) + DWORD(sigismember(&mask, SIGTERM) == 1);
}

TEST(ThreadHandle, ThreadsLeaveTerminationSignalsToTheMainThread) {
    // A new thread inherits its creator's mask, so a count of 2 in the child means something only
    // if it is 0 here.
    ASSERT_EQ(TerminationSignalsBlocked(nullptr), 0u) << "the test's own thread takes them";
    HANDLE thread = CreateThread(&TerminationSignalsBlocked, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, kThreadEndMs), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 2u);
    CloseHandle(thread);
}

struct Start {
    std::atomic<bool> ran{false};
};

// Marks that it ran, then ends with the wParam of the first message.
DWORD MarkAndTakeOne(void* param) {
    static_cast<Start*>(param)->ran = true;
    MSG msg;
    return GetMessage(&msg, nullptr, 0, 0) > 0 ? static_cast<DWORD>(msg.wParam) : 0;
}

TEST(ThreadHandle, SuspendedThreadWaitsForResume) {
    Start start;
    DWORD id = 0;
    HANDLE thread = CreateThread(&MarkAndTakeOne, &start, CREATE_SUSPENDED, &id);
    ASSERT_NE(thread, nullptr);
    // The 5 has to survive in the queue until the thread runs, since it becomes the exit code.
    EXPECT_TRUE(PostThreadMessage(id, WM_USER, 5, 0)) << "a suspended thread already has its queue";
    // A thread wrongly started would find the message, set ran and end within this time.
    EXPECT_EQ(WaitForSingleObject(thread, 50), WAIT_TIMEOUT);
    EXPECT_FALSE(start.ran.load());

    // The answer is the suspend count before the call: 1 here, and 0 below for the thread that has
    // ended.
    EXPECT_EQ(ResumeThread(thread), 1u);
    ASSERT_EQ(WaitForSingleObject(thread, kThreadEndMs), WAIT_OBJECT_0);
    EXPECT_TRUE(start.ran.load());
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 5u);
    EXPECT_EQ(ResumeThread(thread), 0u);
    CloseHandle(thread);
}

TEST(ThreadHandle, DuplicateOutlivesTheOriginal) {
    DWORD id = 0;
    HANDLE original = CreateThread(&PumpUntilQuit, nullptr, 0, &id);
    HANDLE duplicate = DuplicateThreadHandle(original);
    ASSERT_NE(duplicate, nullptr);
    EXPECT_NE(duplicate, original);
    // Closing one handle must neither end the thread nor harm the other handle.
    EXPECT_TRUE(CloseHandle(original));

    EXPECT_EQ(WaitForSingleObject(duplicate, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(PostThreadMessage(id, WM_QUIT, 2, 0));
    EXPECT_EQ(WaitForSingleObject(duplicate, kThreadEndMs), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(duplicate, &code));
    // 70 plus the quit code 2.
    EXPECT_EQ(code, 72u);
    EXPECT_TRUE(CloseHandle(duplicate));
}

}  // namespace
