// Thread message queues: posts, sends waiting to be served, thread callbacks and timers.
#include <sys/eventfd.h>
#include <time.h>

#include <algorithm>
#include <atomic>

#include "remote_windows.h"
#include "runtime_internal.h"

namespace runtime_internal {

Registry& TheRegistry() {
    static Registry* registry = new Registry;  // outlives every thread's exit
    return *registry;
}

namespace {
// Starts at 1 because CurrentId takes 0 to mean that the thread has no id yet.
std::atomic<DWORD> g_nextThreadId{1};
}  // namespace

DWORD NewThreadId() { return g_nextThreadId.fetch_add(1); }

// Runs at thread exit, so senders still waiting on this thread are released.
CurrentThread::~CurrentThread() {
    if (queue) CloseQueue(queue);
}
thread_local CurrentThread t_current;

DWORD CurrentId() {
    if (t_current.id == 0) t_current.id = NewThreadId();
    return t_current.id;
}

std::shared_ptr<ThreadQueue> MakeQueue(DWORD threadId) {
    auto queue = std::make_shared<ThreadQueue>();
    queue->threadId = threadId;
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    r.queues[threadId] = queue;
    return queue;
}

// A thread gets its queue on first use. Until then FindQueue knows nothing of it and posts to it
// fail.
ThreadQueue& CurrentQueue() {
    if (!t_current.queue) t_current.queue = MakeQueue(CurrentId());
    return *t_current.queue;
}

// The shared pointer keeps the queue alive after its thread has gone, so callers must test closed
// under the queue's own lock.
std::shared_ptr<ThreadQueue> FindQueue(DWORD threadId) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.queues.find(threadId);
    return it == r.queues.end() ? nullptr : it->second;
}

namespace {

std::atomic<uintptr_t> g_nextTimer{1};

// The queues a thread has posted to, so that a post takes its target's lock and not the
// registry's. Thread ids are never reused and a closed queue refuses posts, so an entry never
// sends a message astray; entries of closed queues are swept as the table grows.
struct PostTargets {
    std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> queues;
    size_t sweepAt = 64;
};
// Plain values, so a post made while the thread's other locals are being destroyed still works.
thread_local PostTargets* t_targets = nullptr;
thread_local bool t_targetsGone = false;
struct PostTargetsOwner {
    ~PostTargetsOwner() {
        delete t_targets;
        t_targets = nullptr;
        t_targetsGone = true;
    }
};

// A posted message's time stamp. The coarse clock is read from memory without asking the
// system's time source: a post is often the whole of a packet's hand-off, and the stamp is
// only milliseconds anyway.
DWORD PostTime() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<DWORD>(uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000);
}

bool IsClosed(ThreadQueue& queue) {
    std::lock_guard lock(queue.mutex);
    return queue.closed;
}

// The queue of `threadId` for a post or a take; `held` keeps one found outside the table alive.
ThreadQueue* KnownQueue(DWORD threadId, std::shared_ptr<ThreadQueue>& held) {
    if (!t_targets && !t_targetsGone) {
        thread_local PostTargetsOwner owner;
        (void)owner;
        t_targets = new PostTargets;
    }
    if (!t_targets) {
        held = FindQueue(threadId);
        return held.get();
    }
    auto& queues = t_targets->queues;
    auto it = queues.find(threadId);
    if (it != queues.end()) return it->second.get();
    std::shared_ptr<ThreadQueue> queue = FindQueue(threadId);
    if (!queue) return nullptr;
    if (queues.size() >= t_targets->sweepAt) {
        std::erase_if(queues, [](auto& entry) { return IsClosed(*entry.second); });
        t_targets->sweepAt = std::max<size_t>(64, 2 * queues.size());
    }
    return queues.emplace(threadId, std::move(queue)).first->second.get();
}

bool IsBlockMessage(UINT message) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    return r.blockMessages.count(message) != 0;
}

// A callback posted with PostThreadCallback: wParam the function, lParam its argument.
constexpr UINT kRunCallback = 0xFFFF0001u;

void RunCallback(const MSG& msg) {
    reinterpret_cast<THREADCALLBACK>(msg.wParam)(reinterpret_cast<void*>(msg.lParam));
}

// Hands the outcome back to the sender. The fields change under the sender's mutex and before the
// signal, so a sender woken by it finds them complete. A served of false marks a message whose
// target went away unanswered.
void FinishSent(SentMessage& sent, LRESULT result, bool served) {
    std::lock_guard lock(sent.sender->mutex);
    sent.result = result;
    sent.served = served;
    sent.done = true;
    sent.sender->Signal();
}

}  // namespace

// Takes the queue out of the registry first, so that no new caller finds it, then marks it closed
// for those already holding a pointer. What was pending is swapped out and settled with no lock
// held: senders are released, callbacks still run, and memory blocks carried by undelivered
// messages are freed.
void CloseQueue(const std::shared_ptr<ThreadQueue>& queue) {
    {
        Registry& r = TheRegistry();
        std::lock_guard lock(r.mutex);
        auto it = r.queues.find(queue->threadId);
        if (it != r.queues.end() && it->second == queue) r.queues.erase(it);
        ForgetThreadWindowsLocked(r, queue->threadId);
    }
    std::deque<MSG> leftover;
    std::deque<std::shared_ptr<SentMessage>> waiting;
    {
        std::lock_guard lock(queue->mutex);
        queue->closed = true;
        leftover.swap(queue->posted);
        waiting.swap(queue->sent);
        queue->timers.clear();
    }
    // Done after the queue's lock is released, since FinishSent takes the sender's mutex and two
    // threads closing at once could otherwise wait on each other.
    for (const auto& sent : waiting) FinishSent(*sent, 0, false);
    for (const MSG& msg : leftover) {
        if (msg.message == kRunCallback) {
            RunCallback(msg);
            continue;
        }
        if (msg.lParam != 0 && IsBlockMessage(msg.message)) GlobalFree(reinterpret_cast<HGLOBAL>(msg.lParam));
    }
}

DWORD Now32() {
    using namespace std::chrono;
    return static_cast<DWORD>(duration_cast<milliseconds>(Clock::now().time_since_epoch()).count());
}

// Serves the oldest waiting send, or returns false if there is none. The lock is dropped before
// the window is called, because its handler may post or set timers on this same queue.
bool ServeOneSent(ThreadQueue& queue) {
    std::shared_ptr<SentMessage> sent;
    {
        std::lock_guard lock(queue.mutex);
        if (queue.sent.empty()) return false;
        sent = std::move(queue.sent.front());
        queue.sent.pop_front();
    }
    LRESULT result = CallWindow(sent->window, sent->message, sent->wParam, sent->lParam);
    FinishSent(*sent, result, true);
    return true;
}

namespace {

// A null window accepts messages for any window, and a range of 0 to 0 accepts any message; a
// range of 10 to 20 lets 15 through and holds back 25. Callbacks pass too, so a filtered loop
// still runs them.
bool Matches(const MSG& msg, HWND window, UINT filterMin, UINT filterMax) {
    // A filtered loop must still end: WM_QUIT passes every filter.
    if (msg.message == WM_QUIT || msg.message == kRunCallback) return true;
    if (window != nullptr && msg.hwnd != window) return false;
    if (filterMin == 0 && filterMax == 0) return true;
    return msg.message >= filterMin && msg.message <= filterMax;
}

// Takes the next posted message or due timer. Called with the lock held.
bool TakeMessage(ThreadQueue& queue, MSG* msg, HWND window, UINT filterMin, UINT filterMax, bool remove,
                 bool skipCallbacks = false) {
    for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
        if (!Matches(*it, window, filterMin, filterMax) || (skipCallbacks && it->message == kRunCallback)) continue;
        *msg = *it;
        if (remove) queue.posted.erase(it);
        return true;
    }
    // Timers are the lowest priority, as on the system this mirrors. The most overdue one goes
    // first, so a short timer with a slow handler cannot starve the others.
    auto now = Clock::now();
    Timer* next = nullptr;
    for (Timer& timer : queue.timers) {
        if (timer.due > now || !Matches(MSG{timer.window, WM_TIMER, timer.id, 0, 0}, window, filterMin, filterMax))
            continue;
        // With timers due at 100 and 130 and the time now 150, the one due at 100 is taken.
        if (!next || timer.due < next->due) next = &timer;
    }
    if (!next) return false;
    *msg = MSG{next->window, WM_TIMER, next->id, 0, Now32()};
    // Counted from now and not from the missed due time, so a late timer gives one message, not a
    // burst: a 10 ms timer due at 100 and taken at 135 is next due at 145.
    if (remove) next->due = now + next->elapse;
    return true;
}

// When the next timer the caller would take is due; timers its filter skips do not count,
// or a filtered GetMessage would spin on them.
Clock::time_point NextDue(const ThreadQueue& queue, HWND window = nullptr, UINT filterMin = 0, UINT filterMax = 0) {
    auto due = Clock::time_point::max();
    for (const Timer& timer : queue.timers) {
        if (Matches(MSG{timer.window, WM_TIMER, timer.id, 0, 0}, window, filterMin, filterMax))
            due = std::min(due, timer.due);
    }
    return due;
}

}  // namespace

// The earliest possible time means input is already there, the latest that none is foreseen. The
// caller holds the queue's lock.
Clock::time_point InputDueLocked(const ThreadQueue& queue, DWORD wakeMask) {
    // Callbacks are the runtime's own business; the caller never sees them as input.
    if ((wakeMask & QS_POSTMESSAGE) &&
        std::any_of(queue.posted.begin(), queue.posted.end(), [](const MSG& m) { return m.message != kRunCallback; }))
        return Clock::time_point::min();
    return (wakeMask & QS_TIMER) ? NextDue(queue) : Clock::time_point::max();
}

}  // namespace runtime_internal

using namespace runtime_internal;

extern "C" {

BOOL PostThreadMessages(DWORD threadId, const MSG* messages, UINT count) {
    if (count == 0 || !messages) return FALSE;
    std::shared_ptr<ThreadQueue> held;
    ThreadQueue* queue = KnownQueue(threadId, held);
    if (!queue) return FALSE;
    bool wake = false, tellServer = false;
    {
        const DWORD time = PostTime();
        std::lock_guard lock(queue->mutex);
        if (queue->closed) return FALSE;
        for (UINT i = 0; i < count; ++i)
            queue->posted.push_back(MSG{nullptr, messages[i].message, messages[i].wParam, messages[i].lParam, time});
        if (queue->serverId) tellServer = !std::exchange(queue->notified, true);
        else wake = queue->Arrived();
    }
    if (wake) queue->wake.notify_all();
    if (tellServer) PostThreadMessage(queue->serverId, queue->notify, threadId, 0);
    return TRUE;
}

BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    const MSG one{nullptr, message, wParam, lParam, 0};
    return PostThreadMessages(threadId, &one, 1);
}

UINT PeekMessageRun(MSG* messages, UINT most, UINT message) {
    if (!messages) return 0;
    ThreadQueue& queue = CurrentQueue();
    std::lock_guard lock(queue.mutex);
    UINT taken = 0;
    while (taken < most && !queue.posted.empty() && queue.posted.front().message == message) {
        messages[taken++] = queue.posted.front();
        queue.posted.pop_front();
    }
    return taken;
}

DWORD CreateServedQueue(DWORD serverThreadId, UINT notify) {
    if (!FindQueue(serverThreadId)) return 0;
    auto queue = std::make_shared<ThreadQueue>();
    queue->threadId = NewThreadId();
    queue->serverId = serverThreadId;
    queue->notify = notify;
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    r.queues[queue->threadId] = queue;
    return queue->threadId;
}

UINT TakeServedMessages(DWORD queueId, MSG* messages, UINT most) {
    std::shared_ptr<ThreadQueue> held;
    ThreadQueue* queue = KnownQueue(queueId, held);
    if (!queue || !queue->serverId || !messages) return 0;
    UINT taken = 0;
    for (;;) {
        std::unique_lock lock(queue->mutex);
        while (taken < most && !queue->posted.empty() && queue->posted.front().message != kRunCallback) {
            messages[taken++] = queue->posted.front();
            queue->posted.pop_front();
        }
        // A callback runs once everything posted before it has been handled.
        if (taken == 0 && !queue->posted.empty() && queue->posted.front().message == kRunCallback) {
            const MSG callback = queue->posted.front();
            queue->posted.pop_front();
            lock.unlock();
            RunCallback(callback);
            continue;
        }
        const bool more = !queue->posted.empty();
        queue->notified = more;
        const DWORD server = queue->serverId;
        const UINT notify = queue->notify;
        lock.unlock();
        if (more) PostThreadMessage(server, notify, queueId, 0);
        return taken;
    }
}

void CloseServedQueue(DWORD queueId) {
    auto queue = FindQueue(queueId);
    if (queue && queue->serverId) CloseQueue(queue);
}

BOOL GetMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax) {
    if (!msg) return -1;
    ThreadQueue& queue = CurrentQueue();
    for (;;) {
        while (ServeOneSent(queue)) {
        }
        std::unique_lock lock(queue.mutex);
        if (!queue.sent.empty()) continue;
        if (TakeMessage(queue, msg, window, filterMin, filterMax, true)) {
            if (msg->message != kRunCallback) return msg->message != WM_QUIT;
            lock.unlock();
            RunCallback(*msg);
            continue;
        }
        auto due = NextDue(queue, window, filterMin, filterMax);
        if (due == Clock::time_point::max()) queue.Wait(lock);
        else queue.WaitUntil(lock, due);
    }
}

// Like GetMessage but without waiting. Without PM_REMOVE a posted message stays queued and a timer
// keeps its due time, so the next call finds them again.
BOOL PeekMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (!msg) return FALSE;
    ThreadQueue& queue = CurrentQueue();
    for (;;) {
        while (ServeOneSent(queue)) {
        }
        std::unique_lock lock(queue.mutex);
        // A callback is never shown to the caller: taken, it runs; peeked at, it is looked past.
        const bool remove = (removeFlags & PM_REMOVE) != 0;
        // Callbacks are skipped when not removing, as one left in the queue would be found and run
        // again on each pass.
        if (!TakeMessage(queue, msg, window, filterMin, filterMax, remove, !remove)) return FALSE;
        if (msg->message != kRunCallback) return TRUE;
        lock.unlock();
        RunCallback(*msg);
    }
}

void PostQuitMessage(int exitCode) {
    ThreadQueue& queue = CurrentQueue();
    std::lock_guard lock(queue.mutex);
    // Joins the back of the queue, so messages posted earlier that pass the caller's filter are
    // still delivered before the loop ends.
    queue.posted.push_back(MSG{nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0, Now32()});
    queue.Signal();
}

LRESULT DispatchMessage(const MSG* msg) {
    // Messages without a window, such as those of thread timers, have no handler to call; the loop
    // itself must act on them.
    if (!msg || !msg->hwnd) return 0;
    if (msg->message == WM_COMMAND) remote_windows::TellRecorders(msg->hwnd, msg->wParam);
    return CallWindow(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

int GetMessageQueueEvent(void) {
    ThreadQueue& queue = CurrentQueue();
    std::lock_guard lock(queue.mutex);
    if (queue.eventFd < 0) {
        queue.eventFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        // Work queued before the descriptor existed could not mark it, so it is signalled now;
        // otherwise a poll on it could miss that work.
        if (!queue.posted.empty() || !queue.sent.empty()) queue.Signal();
    }
    return queue.eventFd;
}

DWORD GetNextTimerDelay(void) {
    ThreadQueue& queue = CurrentQueue();
    std::lock_guard lock(queue.mutex);
    auto due = NextDue(queue);
    if (due == Clock::time_point::max()) return INFINITE;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
    // Fractions are dropped, so 2.7 ms left gives 2 and the caller may wake slightly early; an
    // overdue timer gives 0.
    return left <= 0 ? 0 : static_cast<DWORD>(left);
}

// The callback runs on the target thread when that thread next takes messages, or while its queue
// closes, so context must stay valid until then.
BOOL PostThreadCallback(DWORD threadId, THREADCALLBACK callback, void* context) {
    if (!callback) return FALSE;
    return PostThreadMessage(threadId, kRunCallback, reinterpret_cast<WPARAM>(callback),
                             reinterpret_cast<LPARAM>(context));
}

// Declares that lParam of this message carries a global memory block, which CloseQueue then frees
// if the message was never taken.
void RegisterBlockMessage(UINT message) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    r.blockMessages.insert(message);
}

uintptr_t SetTimer(HWND window, uintptr_t id, UINT elapse, TIMERPROC) {
    DWORD owner = CurrentId();
    if (window) {
        auto record = FindWindow(window);
        if (!record) return 0;
        owner = record->threadId;
    }
    // A window's timer lives in the queue of the thread that owns the window. For the calling
    // thread, CurrentQueue runs first to create a missing queue.
    auto queue = owner == CurrentId() ? (CurrentQueue(), t_current.queue) : FindQueue(owner);
    if (!queue) return 0;
    std::lock_guard lock(queue->mutex);
    auto same = [&](const Timer& t) { return t.window == window && t.id == id; };
    // A thread timer re-armed with its own id keeps it; asked for any other id, it gets a fresh one.
    if (!window && (id == 0 || std::none_of(queue->timers.begin(), queue->timers.end(), same)))
        id = g_nextTimer.fetch_add(1);
    // An interval of 0 becomes 1 ms; otherwise the timer would be due again the moment it was
    // taken.
    auto elapseMs = std::chrono::milliseconds(std::max<UINT>(elapse, 1));
    auto it = std::find_if(queue->timers.begin(), queue->timers.end(), same);
    if (it != queue->timers.end()) *it = Timer{window, id, elapseMs, Clock::now() + elapseMs};
    else queue->timers.push_back(Timer{window, id, elapseMs, Clock::now() + elapseMs});
    // Wakes a thread already waiting in GetMessage, so that it works out its next due time with
    // this timer included.
    queue->Signal();
    return id;
}

BOOL KillTimer(HWND window, uintptr_t id) {
    DWORD owner = CurrentId();
    if (window) {
        auto record = FindWindow(window);
        if (!record) return FALSE;
        owner = record->threadId;
    }
    // Only looks the queue up: a thread without one has no timers to stop.
    auto queue = FindQueue(owner);
    if (!queue) return FALSE;
    std::lock_guard lock(queue->mutex);
    auto before = queue->timers.size();
    std::erase_if(queue->timers, [&](const Timer& t) { return t.window == window && t.id == id; });
    // A WM_TIMER already taken stays taken; none is generated after this.
    return queue->timers.size() != before;
}

}  // extern "C"
