/*
 * Exercises the runtime's thread message queues: posting, filtered peeking and waiting, quitting,
 * served queues, and what becomes of messages a thread never read. Most tests start a thread whose
 * procedure reports through its exit code or through an object passed by pointer. The test posts
 * to the thread by id, waits for it to end, and then checks what it left behind. The OwnQueue
 * tests need no second thread, because they post to the test thread itself and read the messages
 * back there. The served-queue tests add a step: a post lands in a separate queue, and the server
 * thread is told by message to come and take it.
 */
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "runtime_helpers.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Under a sanitizer the allocator is replaced, so glibc's own statistics would not show the
// blocks; HeapInUse asks the sanitizer instead.
#define TAVOLIN_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TAVOLIN_SANITIZER_HEAP 1
#endif
#endif
#ifdef TAVOLIN_SANITIZER_HEAP
// From the sanitizer's allocator; GCC ships no header for it.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace {

// Never looks at its queue, so whatever was posted to it is still unread when it ends.
DWORD ReturnAtOnce(void*) { return 0; }

// GetMessage returns 0 on WM_QUIT, so the quit message itself is not stored. The vector has no
// lock: the test reads it only after waiting for this thread to end.
DWORD CollectUntilQuit(void* param) {
    auto* got = static_cast<std::vector<MSG>*>(param);
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0) got->push_back(msg);
    return 0;
}

TEST(ThreadQueue, PostsFromSeveralThreadsAllArriveInOrderPerSender) {
    constexpr int kSenders = 4;
    constexpr int kEach = 500;
    std::vector<MSG> got;
    DWORD id = 0;
    HANDLE receiver = CreateThread(&CollectUntilQuit, &got, 0, &id);
    ASSERT_NE(receiver, nullptr);

    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([=] {
            // The sender's number travels in both the message and wParam, so the receiver can
            // check one against the other; lParam is the position within that sender's run.
            for (int i = 0; i < kEach; ++i) EXPECT_TRUE(PostThreadMessage(id, WM_USER + s, s, i));
        });
    }
    for (auto& sender : senders) sender.join();
    // Posted after the joins, so it stands behind all 4 * 500 = 2000 messages and cannot cut the
    // collection short.
    ASSERT_TRUE(PostThreadMessage(id, WM_QUIT, 0, 0));
    ASSERT_EQ(WaitForSingleObject(receiver, kThreadEndMs), WAIT_OBJECT_0);
    CloseHandle(receiver);

    ASSERT_EQ(got.size(), static_cast<size_t>(kSenders * kEach));
    std::vector<LPARAM> next(kSenders, 0);
    for (const MSG& msg : got) {
        // Must stop the test on failure, since wParam indexes next on the lines below.
        ASSERT_LT(msg.wParam, static_cast<WPARAM>(kSenders));
        EXPECT_EQ(msg.message, WM_USER + msg.wParam);
        // Order is checked per sender, as the interleaving between senders is free. Sender 2's
        // first message must carry 0 and moves next[2] to 1; if its message 1 were lost, 2 would
        // arrive where 1 is expected.
        ASSERT_EQ(msg.lParam, next[msg.wParam]++) << "sender " << msg.wParam << " out of order";
    }
}

struct QuitCase {
    const char* name;
    bool postedByItself;
    // Passed to GetMessage as they are; 0 and 0 mean no filter.
    UINT filterMin, filterMax;
    int code;
};
// Found by GoogleTest by its name and signature, so a failure prints the case's name instead of
// the struct's raw bytes.
void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }

class QuitEndsGetMessage : public ::testing::TestWithParam<QuitCase> {};

// Exit code: the quit code if GetMessage returned exactly 0 on WM_QUIT after one ordinary
// message, else a marker.
DWORD LoopUntilQuit(void* param) {
    const auto& c = *static_cast<const QuitCase*>(param);
    if (c.postedByItself) {
        // The ordinary message comes first in both ways of posting, so the loop must count exactly
        // one before it ends.
        PostThreadMessage(GetCurrentThreadId(), WM_USER + 5, 0, 0);
        PostQuitMessage(c.code);
    }
    MSG msg;
    BOOL got;
    int ordinary = 0;
    while ((got = GetMessage(&msg, nullptr, c.filterMin, c.filterMax)) > 0) ++ordinary;
    // 0xBAD differs from the codes the cases use (7, 9 and 11), so an error return, a wrong
    // message or a wrong count cannot pass for a quit code.
    return got == 0 && msg.message == WM_QUIT && ordinary == 1 ? static_cast<DWORD>(msg.wParam) : 0xBADu;
}

TEST_P(QuitEndsGetMessage, WithCodeInWParam) {
    const QuitCase& c = GetParam();
    DWORD id = 0;
    HANDLE thread = CreateThread(&LoopUntilQuit, const_cast<QuitCase*>(&c), 0, &id);
    ASSERT_NE(thread, nullptr);
    if (!c.postedByItself) {
        ASSERT_TRUE(PostThreadMessage(id, WM_USER + 5, 0, 0));
        ASSERT_TRUE(PostThreadMessage(id, WM_QUIT, c.code, 0));
    }
    ASSERT_EQ(WaitForSingleObject(thread, kThreadEndMs), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, static_cast<DWORD>(c.code));
    CloseHandle(thread);
}

INSTANTIATE_TEST_SUITE_P(Cases, QuitEndsGetMessage,
                         ::testing::Values(QuitCase{"PostedByItself", true, 0, 0, 7},
                                           QuitCase{"PostedByAnotherThread", false, 0, 0, 9},
                                           // A loop filtered to other messages must still end.
                                           QuitCase{"OutsideTheFilter", false, WM_USER + 5, WM_USER + 6, 11}),
                         [](const auto& info) { return std::string(info.param.name); });

// Fails the thread (0xBAD) if the id it sees is not the one CreateThread reported.
DWORD FirstMessageCode(void* param) {
    // The test passes the same variable as parameter and as id output, so this holds only if
    // CreateThread stores the id before the new thread reads it.
    if (*static_cast<const DWORD*>(param) != GetCurrentThreadId()) return 0xBADu;
    MSG msg;
    if (GetMessage(&msg, nullptr, 0, 0) <= 0 || msg.message != WM_USER) return 0xBADu;
    return static_cast<DWORD>(msg.wParam);
}

TEST(ThreadQueue, PostRightAfterCreateThreadIsNotLost) {
    // Starts at 1 so that no round expects 0, the value code holds before it is filled in.
    for (DWORD round = 1; round <= 50; ++round) {
        DWORD id = 0;
        HANDLE thread = CreateThread(&FirstMessageCode, &id, 0, &id);
        ASSERT_NE(thread, nullptr);
        // Deliberately no handshake: the new thread may not have run yet, and the post must still
        // succeed and be kept. The round number comes back as the exit code, which ties each
        // answer to its own post.
        ASSERT_TRUE(PostThreadMessage(id, WM_USER, round, 0)) << "round " << round;
        ASSERT_EQ(WaitForSingleObject(thread, kThreadEndMs), WAIT_OBJECT_0);
        DWORD code = 0;
        GetExitCodeThread(thread, &code);
        EXPECT_EQ(code, round);
        CloseHandle(thread);
    }
}

// Takes only WM_USER + 1, counting each, until WM_QUIT.
DWORD CountFirstKindUntilQuit(void* param) {
    auto* count = static_cast<std::atomic<int>*>(param);
    MSG msg;
    while (GetMessage(&msg, nullptr, WM_USER + 1, WM_USER + 1) > 0) ++*count;
    return 0;
}

TEST(ThreadQueue, AThreadWaitingPastWhatIsQueuedIsWokenByEachPostItWaitsFor) {
    // A message outside the filter stays queued the whole time, so the queue is never empty when
    // the awaited ones come: each must still wake the thread.
    std::atomic<int> count{0};
    DWORD id = 0;
    HANDLE thread = CreateThread(&CountFirstKindUntilQuit, &count, 0, &id);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(PostThreadMessage(id, WM_USER + 2, 0, 0));
    for (int i = 1; i <= 50; ++i) {
        ASSERT_TRUE(PostThreadMessage(id, WM_USER + 1, 0, 0));
        // Waiting for the exact count before the next post lets the thread go back to waiting, so
        // each of the 50 posts needs a wake of its own instead of being picked up in one burst.
        ASSERT_TRUE(WaitUntil([&] { return count == i; }, std::chrono::seconds(5))) << "post " << i;
    }
    // WM_QUIT lies outside the thread's filter as well, yet must end its loop.
    PostThreadMessage(id, WM_QUIT, 0, 0);
    EXPECT_EQ(WaitForSingleObject(thread, kThreadEndMs), WAIT_OBJECT_0);
    CloseHandle(thread);
}

TEST(ThreadQueue, PostFailsWhenThreadHasNoQueue) {
    EXPECT_FALSE(PostThreadMessage(0, WM_USER, 0, 0));
    EXPECT_FALSE(PostThreadMessage(0xFFFFFF00u, WM_USER, 0, 0));

    DWORD ended = 0;
    HANDLE thread = CreateThread(&ReturnAtOnce, nullptr, 0, &ended);
    ASSERT_EQ(WaitForSingleObject(thread, kThreadEndMs), WAIT_OBJECT_0);
    CloseHandle(thread);
    // The id was copied out at creation, so it can still be tried after the thread has ended and
    // its handle is closed.
    EXPECT_FALSE(PostThreadMessage(ended, WM_USER, 0, 0));

    // A thread the runtime did not start gets its queue from its first look at it, and loses
    // it when it ends.
    DWORD foreign = 0;
    std::thread([&] {
        foreign = GetCurrentThreadId();
        MSG msg;
        EXPECT_FALSE(PostThreadMessage(foreign, WM_USER, 3, 0));
        EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
        EXPECT_TRUE(PostThreadMessage(foreign, WM_USER, 3, 0));
        EXPECT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.wParam, 3u);
    }).join();
    EXPECT_FALSE(PostThreadMessage(foreign, WM_USER, 0, 0));
}

// These tests share the test thread's queue, so it is drained on both sides: earlier leftovers
// cannot upset the counts here, and a test that stops halfway leaves nothing for the next.
class OwnQueue : public ::testing::Test {
protected:
    void SetUp() override { DrainOwnQueue(); }
    void TearDown() override { DrainOwnQueue(); }
    DWORD self = GetCurrentThreadId();
};

TEST_F(OwnQueue, PeekLeavesOrTakesAndFiltersByRange) {
    for (UINT m : {WM_USER + 1, WM_USER + 2, WM_USER + 3}) ASSERT_TRUE(PostThreadMessage(self, m, m, 0));
    MSG msg{};
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1u);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1u) << "PM_NOREMOVE took the message";

    // Both ends of the range are included, and a match is taken from behind a message that does
    // not match: WM_USER + 1 is older but stays.
    ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_USER + 2, WM_USER + 3, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 2u);
    EXPECT_FALSE(PeekMessage(&msg, nullptr, WM_USER + 2, WM_USER + 2, PM_REMOVE));

    std::vector<UINT> rest;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) rest.push_back(msg.message);
    // Taking from the middle must keep the order of what remains.
    EXPECT_EQ(rest, (std::vector<UINT>{WM_USER + 1, WM_USER + 3}));
}

TEST_F(OwnQueue, WindowFilterTakesOnlyThatWindowsMessages) {
    HWND first = CreateWindowA("Filter", "first", nullptr, nullptr);
    HWND second = CreateWindowA("Filter", "second", nullptr, nullptr);
    // The message for first is posted last, so the filtered peek must pass over two older ones to
    // find it.
    ASSERT_TRUE(PostMessage(second, WM_USER, 2, 0));
    ASSERT_TRUE(PostThreadMessage(self, WM_USER, 0, 0));
    ASSERT_TRUE(PostMessage(first, WM_USER, 1, 0));

    MSG msg{};
    ASSERT_TRUE(PeekMessage(&msg, first, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, first);
    EXPECT_EQ(msg.wParam, 1u);
    EXPECT_FALSE(PeekMessage(&msg, first, 0, 0, PM_REMOVE));

    // With no window given, window messages and thread messages both match, oldest first; the null
    // hwnd below marks the one posted to the thread.
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, second);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, nullptr);
    DestroyWindow(first);
    DestroyWindow(second);
}

TEST_F(OwnQueue, AMessageRunIsPostedAndTakenOnlyFromTheFront) {
    const MSG posted[] = {{nullptr, WM_USER, 1, 0, 0}, {nullptr, WM_USER, 2, 0, 0}, {nullptr, WM_USER, 3, 0, 0}};
    ASSERT_TRUE(PostThreadMessages(self, posted, 3));
    EXPECT_FALSE(PostThreadMessages(0, posted, 3)) << "posted to no thread";
    ASSERT_TRUE(PostThreadMessage(self, WM_USER + 1, 4, 0));
    ASSERT_TRUE(PostThreadMessage(self, WM_USER, 5, 0));
    MSG run[8]{};
    // Three messages match, but the limit of 2 ends the run and leaves the third at the front.
    ASSERT_EQ(PeekMessageRun(run, 2, WM_USER), 2u);
    EXPECT_EQ(run[0].wParam, 1u);
    EXPECT_EQ(run[1].wParam, 2u);
    // There is room for 8, but the run ends at the WM_USER + 1 message; number 5 behind it is of
    // the right kind and still out of reach until that one is taken.
    ASSERT_EQ(PeekMessageRun(run, 8, WM_USER), 1u);
    EXPECT_EQ(run[0].wParam, 3u);
    EXPECT_EQ(PeekMessageRun(run, 8, WM_USER), 0u) << "taken past another message";
    MSG msg{};
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 4u);
    ASSERT_EQ(PeekMessageRun(run, 8, WM_USER), 1u);
    EXPECT_EQ(run[0].wParam, 5u);
}

// What a served queue posts to its server when it has messages; wParam carries the queue's id.
constexpr UINT kQueueReady = WM_USER + 0x40;

// The messages the calling thread's queue holds now, taken.
std::vector<MSG> TakeOwn() {
    std::vector<MSG> got;
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) got.push_back(msg);
    return got;
}

TEST_F(OwnQueue, AServedQueueTellsItsServerOnceAndAgainWhileMoreWaits) {
    const DWORD queue = CreateServedQueue(self, kQueueReady);
    ASSERT_NE(queue, 0u);
    for (WPARAM i : {1, 2, 3}) ASSERT_TRUE(PostThreadMessage(queue, WM_USER, i, 0));
    std::vector<MSG> told = TakeOwn();
    ASSERT_EQ(told.size(), 1u) << "told once for three posts";
    EXPECT_EQ(told[0].message, kQueueReady);
    EXPECT_EQ(told[0].wParam, WPARAM(queue));

    MSG taken[8]{};
    // Taking 2 of 3 leaves one behind, and it is this call that must tell the server again, as no
    // further post will.
    ASSERT_EQ(TakeServedMessages(queue, taken, 2), 2u);
    EXPECT_EQ(taken[0].wParam, 1u);
    EXPECT_EQ(taken[1].wParam, 2u);
    EXPECT_EQ(TakeOwn().size(), 1u) << "one message still waits: told again";
    ASSERT_EQ(TakeServedMessages(queue, taken, 8), 1u);
    EXPECT_EQ(taken[0].wParam, 3u);
    EXPECT_TRUE(TakeOwn().empty()) << "told of an empty queue";

    // A callback runs in its turn: after what was posted before it has been taken.
    static bool ran;
    // Static so that the captureless lambda below can set it, and therefore reset here in case the
    // test is repeated in one process.
    ran = false;
    ASSERT_TRUE(PostThreadMessage(queue, WM_USER, 4, 0));
    ASSERT_TRUE(PostThreadCallback(queue, [](void*) { ran = true; }, nullptr));
    ASSERT_TRUE(PostThreadMessage(queue, WM_USER, 5, 0));
    EXPECT_EQ(TakeOwn().size(), 1u) << "told again once it was emptied";
    // The take stops in front of the callback although there is room for more. The next take runs
    // the callback and then returns message 5, and its count of 1 leaves the callback out.
    ASSERT_EQ(TakeServedMessages(queue, taken, 8), 1u);
    EXPECT_EQ(taken[0].wParam, 4u);
    EXPECT_FALSE(ran);
    ASSERT_EQ(TakeServedMessages(queue, taken, 8), 1u);
    EXPECT_TRUE(ran);
    EXPECT_EQ(taken[0].wParam, 5u);

    CloseServedQueue(queue);
    EXPECT_FALSE(PostThreadMessage(queue, WM_USER, 6, 0));
    EXPECT_EQ(TakeServedMessages(queue, taken, 8), 0u);
    EXPECT_EQ(CreateServedQueue(0, kQueueReady), 0u) << "no server there";
}

// Shared between the test, the posters and the server. The queue list is filled before the server
// is resumed and does not change while threads run, so it needs no lock; the two atomics carry
// results back.
struct ServedLoad {
    static constexpr int kQueues = 8, kPosters = 4, kEach = 2000;
    std::vector<DWORD> queues;
    // Per queue, per poster, the next number expected; the server thread's own.
    std::vector<std::vector<LPARAM>> next = std::vector<std::vector<LPARAM>>(kQueues, std::vector<LPARAM>(kPosters));
    std::atomic<int> taken{0};
    std::atomic<bool> disorder{false};
};

// Takes at most 16 messages per notice and does not loop until the queue is empty, so it depends
// on being told again while more waits.
DWORD ServeUntilQuit(void* param) {
    auto* load = static_cast<ServedLoad*>(param);
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0) {
        if (msg.message != kQueueReady) continue;
        const auto at = std::find(load->queues.begin(), load->queues.end(), DWORD(msg.wParam));
        if (at == load->queues.end()) continue;
        const size_t q = size_t(at - load->queues.begin());
        MSG run[16];
        const UINT count = TakeServedMessages(DWORD(msg.wParam), run, 16);
        for (UINT i = 0; i < count; ++i) {
            // wParam is the poster and lParam its running number. The expected number advances
            // even on a mismatch, and the flag is never cleared, so one slip is enough to fail the
            // test.
            if (run[i].lParam != load->next[q][run[i].wParam]++) load->disorder = true;
        }
        // Added after the run is checked, so when the total is reached the order of every counted
        // message has been judged.
        load->taken += int(count);
    }
    return 0;
}

// Posters on several threads, one server for several queues: nothing is lost or reordered, and
// the server is never left asleep while a queue holds messages.
TEST(ServedQueue, EveryPostReachesTheServerInOrder) {
    ServedLoad load;
    DWORD server = 0;
    // Suspended so that the server cannot read the queue list while it is still being filled.
    HANDLE thread = CreateThread(&ServeUntilQuit, &load, CREATE_SUSPENDED, &server);
    ASSERT_NE(thread, nullptr);
    for (int q = 0; q < ServedLoad::kQueues; ++q) load.queues.push_back(CreateServedQueue(server, kQueueReady));
    ASSERT_EQ(std::count(load.queues.begin(), load.queues.end(), 0u), 0);
    ResumeThread(thread);
    std::vector<std::thread> posters;
    for (int p = 0; p < ServedLoad::kPosters; ++p) {
        posters.emplace_back([&, p] {
            for (int i = 0; i < ServedLoad::kEach; ++i)
                for (DWORD queue : load.queues) EXPECT_TRUE(PostThreadMessage(queue, WM_USER, p, i));
        });
    }
    for (auto& poster : posters) poster.join();
    constexpr int kAll = ServedLoad::kQueues * ServedLoad::kPosters * ServedLoad::kEach;
    // The total is 8 * 4 * 2000 = 64000. It must be reached before WM_QUIT is posted: notices for
    // leftover messages are sent during takes, so an early quit could overtake them.
    EXPECT_TRUE(WaitUntil([&] { return load.taken.load() == kAll; })) << load.taken.load() << " of " << kAll;
    ASSERT_TRUE(PostThreadMessage(server, WM_QUIT, 0, 0));
    ASSERT_EQ(WaitForSingleObject(thread, kThreadEndMs), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_FALSE(load.disorder);
    for (DWORD queue : load.queues) CloseServedQueue(queue);
}

// Bytes the heap holds now. The block below is large enough to stand out from anything else.
size_t HeapInUse() {
#ifdef TAVOLIN_SANITIZER_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 info = mallinfo2();
    // glibc counts blocks it maps directly in hblkhd, not in uordblks, and a block of this size
    // normally falls there, so both are added.
    return info.uordblks + info.hblkhd;
#endif
}

constexpr UINT kBlockMessage = WM_USER + 0x321;
constexpr UINT kPlainMessage = WM_USER + 0x322;

class BlockLeftInQueue : public ::testing::TestWithParam<UINT> {};

// A block posted to a thread that ends without reading it belongs to nobody: the runtime must
// free a registered message's block and leave any other to the poster. Measured on the heap;
// under ASan, LeakSanitizer also reports the block if the runtime forgot it.
TEST_P(BlockLeftInQueue, IsFreedOnlyForRegisteredMessages) {
    RegisterBlockMessage(kBlockMessage);
    // 64 MiB. The checks compare against half of it, 32 MiB, so small allocations elsewhere cannot
    // tip the result either way.
    constexpr size_t kBig = size_t{64} << 20;
    DWORD id = 0;
    // Suspended so that the post arrives while the thread still exists; once resumed, it ends
    // without reading.
    HANDLE thread = CreateThread(&ReturnAtOnce, nullptr, CREATE_SUSPENDED, &id);
    ASSERT_NE(thread, nullptr);

    // Measured after the thread is created, so what its creation allocates is already in the
    // baseline.
    size_t before = HeapInUse();
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, kBig);
    ASSERT_NE(block, nullptr);
    // Shows that the measure sees the block at all; without this, the later check for a freed
    // block could pass for nothing.
    ASSERT_GT(HeapInUse(), before + kBig / 2);
    ASSERT_TRUE(PostThreadMessage(id, GetParam(), 0, reinterpret_cast<LPARAM>(block)));
    ResumeThread(thread);
    ASSERT_EQ(WaitForSingleObject(thread, kThreadEndMs), WAIT_OBJECT_0);
    CloseHandle(thread);

    if (GetParam() == kBlockMessage) {
        // Sanitizers count a thread's frees only once the thread is gone, a little after the wait.
        EXPECT_TRUE(WaitUntil([&] { return HeapInUse() < before + kBig / 2; }))
            << "the undelivered block was not freed";
    } else {
        EXPECT_GT(HeapInUse(), before + kBig / 2) << "a block the runtime does not own was freed";
        EXPECT_EQ(GlobalSize(block), kBig);
        // The plain message's block still belongs to the test, which read its size just above and
        // now frees it.
        GlobalFree(block);
    }
}

INSTANTIATE_TEST_SUITE_P(Messages, BlockLeftInQueue, ::testing::Values(kBlockMessage, kPlainMessage),
                         [](const auto& info) { return info.param == kBlockMessage ? "Registered" : "Plain"; });

}  // namespace
