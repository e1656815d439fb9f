// Thread handles: starting, suspending, waiting on and ending runtime threads, and the signals
// that are kept off background threads.
#include <signal.h>

#include <thread>

#include "runtime_internal.h"

using namespace runtime_internal;

namespace {

struct ThreadRecord {
    std::mutex mutex;
    std::condition_variable changed;
    bool suspended = false;
    bool ended = false;
    DWORD exitCode = STILL_ACTIVE;
    LPTHREAD_START_ROUTINE start = nullptr;
    void* parameter = nullptr;
    DWORD id = 0;
    std::shared_ptr<ThreadQueue> queue;
};

struct HandleBox {
    std::shared_ptr<ThreadRecord> thread;
};

ThreadRecord* RecordOf(HANDLE handle) {
    return handle ? static_cast<HandleBox*>(handle)->thread.get() : nullptr;
}

void ThreadMain(std::shared_ptr<ThreadRecord> record) {
    BlockTerminationSignals();
    t_current.id = record->id;
    t_current.queue = record->queue;
    {
        std::unique_lock lock(record->mutex);
        record->changed.wait(lock, [&] { return !record->suspended; });
    }
    DWORD code = record->start(record->parameter);
    // Close the queue before anyone waiting on the handle learns that the thread ended.
    CloseQueue(t_current.queue);
    t_current.queue.reset();
    record->queue.reset();
    std::lock_guard lock(record->mutex);
    record->exitCode = code;
    record->ended = true;
    record->changed.notify_all();
}

}  // namespace

extern "C" {

void GetTerminationSignals(sigset_t* signals) {
    sigemptyset(signals);
    sigaddset(signals, SIGINT);
    sigaddset(signals, SIGTERM);
}

void BlockTerminationSignals(void) {
    sigset_t signals;
    GetTerminationSignals(&signals);
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

HANDLE CreateThread(LPTHREAD_START_ROUTINE start, void* parameter, DWORD flags, DWORD* threadId) {
    if (!start) return nullptr;
    auto record = std::make_shared<ThreadRecord>();
    record->start = start;
    record->parameter = parameter;
    record->suspended = (flags & CREATE_SUSPENDED) != 0;
    record->id = NewThreadId();
    record->queue = MakeQueue(record->id);
    // Written before the thread starts, so the thread may read it at once.
    if (threadId) *threadId = record->id;
    try {
        std::thread(ThreadMain, record).detach();
    } catch (...) {
        CloseQueue(record->queue);
        if (threadId) *threadId = 0;
        return nullptr;
    }
    return new HandleBox{record};
}

DWORD ResumeThread(HANDLE thread) {
    ThreadRecord* record = RecordOf(thread);
    if (!record) return static_cast<DWORD>(-1);
    std::lock_guard lock(record->mutex);
    DWORD previous = record->suspended ? 1 : 0;
    record->suspended = false;
    record->changed.notify_all();
    return previous;
}

HANDLE DuplicateThreadHandle(HANDLE thread) {
    return thread ? new HandleBox{static_cast<HandleBox*>(thread)->thread} : nullptr;
}

DWORD WaitForSingleObject(HANDLE thread, DWORD milliseconds) {
    ThreadRecord* record = RecordOf(thread);
    if (!record) return WAIT_FAILED;
    std::unique_lock lock(record->mutex);
    auto ended = [&] { return record->ended; };
    if (milliseconds == INFINITE) {
        record->changed.wait(lock, ended);
        return WAIT_OBJECT_0;
    }
    return record->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ended) ? WAIT_OBJECT_0
                                                                                          : WAIT_TIMEOUT;
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
    ThreadRecord* record = RecordOf(thread);
    if (!record || !exitCode) return FALSE;
    std::lock_guard lock(record->mutex);
    *exitCode = record->exitCode;
    return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
    if (!handle) return FALSE;
    delete static_cast<HandleBox*>(handle);
    return TRUE;
}

DWORD GetCurrentThreadId(void) { return CurrentId(); }

}  // extern "C"
