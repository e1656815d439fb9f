// What the runtime's parts share inside the library: the per-thread message queues, the window
// table and the thread's own record. Nothing here leaves the library.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <unistd.h>

#include "runtime.h"

namespace runtime_internal {

using Clock = std::chrono::steady_clock;

struct ThreadQueue;

// A message sent from another thread: the sender waits until `done`. Shared by both sides, so a
// sender that gave up waiting leaves the receiver something valid to answer into.
struct SentMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::shared_ptr<ThreadQueue> sender;
    LRESULT result = 0;
    bool done = false;
    bool served = false;  // false: the receiving thread ended first
    // A WM_COPYDATA's data, copied so that it outlives a sender that gave up; lParam points here.
    COPYDATASTRUCT copy{};
    std::vector<char> bytes{};
};

struct Timer {
    HWND window;
    uintptr_t id;
    std::chrono::milliseconds elapse;
    Clock::time_point due;
};

struct ThreadQueue {
    DWORD threadId = 0;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    std::vector<Timer> timers;
    bool closed = false;
    int eventFd = -1;
    // The owner waits on `wake` and has not been woken since it began: only then does anything
    // arriving need to wake it, and only once, so a busy thread's posts cost no system call.
    bool sleeping = false;
    // A served queue has no owner: its server is told when it turns not empty, once until it
    // takes from it.
    DWORD serverId = 0;
    UINT notify = 0;
    bool notified = false;

    ~ThreadQueue() {
        if (eventFd >= 0) ::close(eventFd);
    }

    // With the mutex held: something arrived for the owner. True when the owner sleeps and must
    // be woken; a caller may do that after letting go of the mutex, so the woken thread does not
    // wait for it at once.
    bool Arrived() {
        if (eventFd >= 0) {
            uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(eventFd, &one, sizeof one);
        }
        return std::exchange(sleeping, false);
    }
    // With the mutex held.
    void Signal() {
        if (Arrived()) wake.notify_all();
    }
    // The owner's waits, with `lock` on the mutex.
    void Wait(std::unique_lock<std::mutex>& lock) {
        sleeping = true;
        wake.wait(lock);
        sleeping = false;
    }
    std::cv_status WaitUntil(std::unique_lock<std::mutex>& lock, Clock::time_point due) {
        sleeping = true;
        const std::cv_status status = wake.wait_until(lock, due);
        sleeping = false;
        return status;
    }
};

struct WindowRecord {
    std::string className;
    std::string title;
    WNDPROC proc;
    void* userData;
    DWORD threadId;
    bool visible = false;  // guarded by the registry's mutex
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> queues;
    std::unordered_map<uintptr_t, std::shared_ptr<WindowRecord>> windows;
    std::set<UINT> blockMessages;
    uintptr_t nextWindow = 1;
};

Registry& TheRegistry();

// A thread's queue is closed when the thread ends, whoever started it.
struct CurrentThread {
    DWORD id = 0;
    std::shared_ptr<ThreadQueue> queue;
    ~CurrentThread();
};
extern thread_local CurrentThread t_current;

DWORD NewThreadId();
DWORD CurrentId();
std::shared_ptr<ThreadQueue> MakeQueue(DWORD threadId);
ThreadQueue& CurrentQueue();
std::shared_ptr<ThreadQueue> FindQueue(DWORD threadId);
// Ends the queue's thread for everyone else: its windows go, waiting senders get 0, what was
// posted to it is released.
void CloseQueue(const std::shared_ptr<ThreadQueue>& queue);
// Runs one message sent to this thread, if any. Called without the queue's lock.
bool ServeOneSent(ThreadQueue& queue);
DWORD Now32();
// When the queue holds input of the kinds in `wakeMask` (QS_*): Clock::time_point::min() for a
// posted message there now, else when its next timer is due, else Clock::time_point::max().
// Called with the queue's lock held.
Clock::time_point InputDueLocked(const ThreadQueue& queue, DWORD wakeMask);

std::shared_ptr<WindowRecord> FindWindow(HWND window);
LRESULT CallWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Drops the windows of an ending thread. Called with the registry's lock held.
void ForgetThreadWindowsLocked(Registry& registry, DWORD threadId);

}  // namespace runtime_internal
