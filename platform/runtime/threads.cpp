// Thread handles: starting, suspending, waiting on and ending runtime threads, and the signals
// that are kept off background threads.
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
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
    // Queues of threads in MsgWaitForMultipleObjects on this one, woken when it ends.
    std::vector<std::shared_ptr<ThreadQueue>> waiters;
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
    std::vector<std::shared_ptr<ThreadQueue>> waiters;
    {
        std::lock_guard lock(record->mutex);
        record->exitCode = code;
        record->ended = true;
        record->changed.notify_all();
        waiters = record->waiters;
    }
    // Outside the record's lock: a waiter holds its queue's lock while it looks at the record.
    for (const auto& waiter : waiters) {
        std::lock_guard lock(waiter->mutex);
        waiter->Signal();
    }
}

void* ThreadStart(void* record) {
    std::unique_ptr<std::shared_ptr<ThreadRecord>> owned(static_cast<std::shared_ptr<ThreadRecord>*>(record));
    ThreadMain(std::move(*owned));
    return nullptr;
}

// Runs ThreadMain on a detached thread with a stack of `stackSize` bytes (0: the system's
// default); false when no thread can be started.
bool StartDetached(const std::shared_ptr<ThreadRecord>& record, size_t stackSize) {
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) return false;
    ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (stackSize > 0) ::pthread_attr_setstacksize(&attributes, std::max<size_t>(stackSize, PTHREAD_STACK_MIN));
    auto* owned = new std::shared_ptr<ThreadRecord>(record);
    pthread_t thread;
    const int error = ::pthread_create(&thread, &attributes, &ThreadStart, owned);
    ::pthread_attr_destroy(&attributes);
    if (error != 0) delete owned;
    return error == 0;
}

bool HasEnded(ThreadRecord& record) {
    std::lock_guard lock(record.mutex);
    return record.ended;
}

// WAIT_OBJECT_0 + the index of the thread that settles the wait; nothing while none does.
std::optional<DWORD> EndedThreads(const std::vector<ThreadRecord*>& records, bool waitAll) {
    bool all = true;
    for (size_t i = 0; i < records.size(); ++i) {
        bool ended = HasEnded(*records[i]);
        if (ended && !waitAll) return WAIT_OBJECT_0 + DWORD(i);
        all = all && ended;
    }
    if (waitAll && all && !records.empty()) return WAIT_OBJECT_0;
    return std::nullopt;
}

// Puts the caller's queue on each thread's list of waiters for the length of one wait.
class WaiterEntry {
public:
    WaiterEntry(const std::vector<ThreadRecord*>& records, std::shared_ptr<ThreadQueue> queue)
        : m_records(records), m_queue(std::move(queue)) {
        for (ThreadRecord* record : m_records) {
            std::lock_guard lock(record->mutex);
            record->waiters.push_back(m_queue);
        }
    }
    ~WaiterEntry() {
        for (ThreadRecord* record : m_records) {
            std::lock_guard lock(record->mutex);
            // One entry only: a handler run inside the wait may be waiting on the same thread.
            auto it = std::find(record->waiters.begin(), record->waiters.end(), m_queue);
            if (it != record->waiters.end()) record->waiters.erase(it);
        }
    }
    WaiterEntry(const WaiterEntry&) = delete;
    WaiterEntry& operator=(const WaiterEntry&) = delete;

private:
    const std::vector<ThreadRecord*>& m_records;
    std::shared_ptr<ThreadQueue> m_queue;
};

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
    return CreateThreadWithStack(start, parameter, 0, flags, threadId);
}

HANDLE CreateThreadWithStack(LPTHREAD_START_ROUTINE start, void* parameter, size_t stackSize, DWORD flags,
                             DWORD* threadId) {
    if (!start) return nullptr;
    auto record = std::make_shared<ThreadRecord>();
    record->start = start;
    record->parameter = parameter;
    record->suspended = (flags & CREATE_SUSPENDED) != 0;
    record->id = NewThreadId();
    record->queue = MakeQueue(record->id);
    // Written before the thread starts, so the thread may read it at once.
    if (threadId) *threadId = record->id;
    if (!StartDetached(record, stackSize)) {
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

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask) {
    if (count > 0 && !handles) return WAIT_FAILED;
    std::vector<ThreadRecord*> records;
    for (DWORD i = 0; i < count; ++i) {
        ThreadRecord* record = RecordOf(handles[i]);
        if (!record) return WAIT_FAILED;
        records.push_back(record);
    }
    ThreadQueue& own = CurrentQueue();
    WaiterEntry entry(records, t_current.queue);
    const auto deadline = milliseconds == INFINITE ? Clock::time_point::max()
                                                   : Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        while (ServeOneSent(own)) {
        }
        // Held from the checks into the wait, so an ending thread's wake-up cannot fall between them.
        std::unique_lock lock(own.mutex);
        if (!own.sent.empty()) continue;
        if (auto ended = EndedThreads(records, waitAll)) return *ended;
        const auto now = Clock::now();
        const auto inputDue = InputDueLocked(own, wakeMask);
        if (inputDue <= now) return WAIT_OBJECT_0 + count;
        if (now >= deadline) return WAIT_TIMEOUT;
        const auto until = std::min(deadline, inputDue);
        if (until == Clock::time_point::max()) own.Wait(lock);
        else own.WaitUntil(lock, until);
    }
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
