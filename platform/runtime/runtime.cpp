/*
 * Provides Win32-style message queues, windows, timers, thread handles and memory blocks on top of
 * standard threads. A registry maps thread ids to queues and window handles to records. Posting
 * appends a copy to the owning thread's queue, while sending appends a pointer and waits; that
 * thread's GetMessage or PeekMessage serves sends first, then posts, then due timers. The
 * registry's mutex and a queue's mutex are never held together here, and window procedures and
 * callbacks run with neither, so they may call back in freely. Windows with a name are also
 * published through remote_windows, which takes over for handles of other processes.
 */
#include "runtime.h"

#include "remote_windows.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct ThreadQueue;

// A message sent from another thread: the sender waits until `done`.
struct SentMessage {
    // The object lives on the stack of SendMessage, which does not return before `done` once it is
    // queued; that keeps the pointers in `sent` valid.
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    // Guarded by the mutex of the sender's queue, not of the queue the message was put in.
    bool done = false;
    std::shared_ptr<ThreadQueue> sender;
};

// `window` is null for a thread timer. Within one queue, window and id together identify a timer.
struct Timer {
    HWND window;
    uintptr_t id;
    std::chrono::milliseconds elapse;
    Clock::time_point due;
};

// Everything but threadId is guarded by `mutex`. Held by shared_ptr, since another thread may
// still be posting to it while its own thread ends.
struct ThreadQueue {
    DWORD threadId = 0;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<MSG> posted;
    std::deque<SentMessage*> sent;
    std::vector<Timer> timers;
    // Set once, by CloseQueue. Posts and sends check it under the mutex, as nobody would take what
    // they add afterwards.
    bool closed = false;
    // Stays -1 until GetMessageQueueEvent is asked for it.
    int eventFd = -1;

    ~ThreadQueue() {
        if (eventFd >= 0) ::close(eventFd);
    }

    // Called with the mutex held.
    void Signal() {
        wake.notify_all();
        if (eventFd >= 0) {
            uint64_t one = 1;
            // The result may be ignored: a counter too full to add to leaves the descriptor
            // readable anyway. Nothing in this code reads the counter back, so it stays readable
            // until its user drains it.
            [[maybe_unused]] ssize_t n = ::write(eventFd, &one, sizeof one);
        }
    }
};

// No field changes after creation, so a holder may read them without a lock. The shared_ptr keeps
// the record alive when a window is destroyed inside its own procedure.
struct WindowRecord {
    std::string className;
    std::string title;
    WNDPROC proc;
    void* userData;
    DWORD threadId;
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> queues;
    std::unordered_map<uintptr_t, std::shared_ptr<WindowRecord>> windows;
    // Messages whose lParam is a global memory block, which CloseQueue frees if the message was
    // never taken.
    std::set<UINT> blockMessages;
    // Only counts up, so an old handle does not come to name a newer window; starting at 1 keeps 0
    // as null.
    uintptr_t nextWindow = 1;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;  // outlives every thread's exit
    return *registry;
}

// Starts at 1 because 0 means that a thread has no id yet.
std::atomic<DWORD> g_nextThreadId{1};
std::atomic<uintptr_t> g_nextTimer{1};

DWORD NewThreadId() { return g_nextThreadId.fetch_add(1); }

void CloseQueue(const std::shared_ptr<ThreadQueue>& queue);

// A thread's queue is closed when the thread ends, whoever started it.
struct CurrentThread {
    DWORD id = 0;
    std::shared_ptr<ThreadQueue> queue;
    ~CurrentThread() {
        // Empty if the thread never needed a queue or if ThreadMain has closed it already.
        if (queue) CloseQueue(queue);
    }
};
thread_local CurrentThread t_current;

// Gives a thread its id on first use, whether CreateThread started it or not; this alone makes no
// queue.
DWORD CurrentId() {
    if (t_current.id == 0) t_current.id = NewThreadId();
    return t_current.id;
}

// CreateThread calls this before the thread exists, so messages posted to its id right away are
// kept.
std::shared_ptr<ThreadQueue> MakeQueue(DWORD threadId) {
    auto queue = std::make_shared<ThreadQueue>();
    queue->threadId = threadId;
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    r.queues[threadId] = queue;
    return queue;
}

// A thread started elsewhere gets its queue on first need; until then a post to its id fails.
ThreadQueue& CurrentQueue() {
    if (!t_current.queue) t_current.queue = MakeQueue(CurrentId());
    return *t_current.queue;
}

// The result keeps the queue alive but not open: its thread may end right after this returns,
// which is why posting and sending check `closed` again under its lock.
std::shared_ptr<ThreadQueue> FindQueue(DWORD threadId) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.queues.find(threadId);
    return it == r.queues.end() ? nullptr : it->second;
}

// Knows local windows only; a remote handle is not in the map and gives null.
std::shared_ptr<WindowRecord> FindWindow(HWND window) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.windows.find(reinterpret_cast<uintptr_t>(window));
    return it == r.windows.end() ? nullptr : it->second;
}

bool IsBlockMessage(UINT message) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    return r.blockMessages.count(message) != 0;
}

// A callback posted with PostThreadCallback: wParam the function, lParam its argument.
constexpr UINT kRunCallback = 0xFFFF0001u;

// Call without any lock held, since the callback may itself post, send or create windows.
void RunCallback(const MSG& msg) {
    reinterpret_cast<THREADCALLBACK>(msg.wParam)(reinterpret_cast<void*>(msg.lParam));
}

void FinishSent(SentMessage* sent, LRESULT result) {
    // Copied first: once `done` is set and the lock released, the sender may return and take
    // `*sent` with it, while the mutex must outlive the unlock.
    auto sender = sent->sender;
    std::lock_guard lock(sender->mutex);
    sent->result = result;
    sent->done = true;
    sender->Signal();
}

// Takes the thread out of the registry first, so nobody new finds its queue or windows, then marks
// the queue closed for those who already hold it. What was left inside is settled at the end
// without a lock.
void CloseQueue(const std::shared_ptr<ThreadQueue>& queue) {
    {
        Registry& r = TheRegistry();
        std::lock_guard lock(r.mutex);
        auto it = r.queues.find(queue->threadId);
        // Erases the entry only if it still refers to this very queue.
        if (it != r.queues.end() && it->second == queue) r.queues.erase(it);
        for (auto w = r.windows.begin(); w != r.windows.end();) {
            if (w->second->threadId != queue->threadId) {
                ++w;
                continue;
            }
            // Takes the endpoint's mutex while the registry's is held; the opposite order
            // elsewhere could deadlock.
            remote_windows::Unpublish(w->first);
            w = r.windows.erase(w);
        }
    }
    // Moved out so that the callbacks below run without the queue's lock.
    std::deque<MSG> leftover;
    std::deque<SentMessage*> waiting;
    {
        std::lock_guard lock(queue->mutex);
        queue->closed = true;
        leftover.swap(queue->posted);
        waiting.swap(queue->sent);
        queue->timers.clear();
    }
    // Their senders are blocked in SendMessage; without this they would wait for ever. They get 0.
    for (SentMessage* sent : waiting) FinishSent(sent, 0);
    for (const MSG& msg : leftover) {
        if (msg.message == kRunCallback) {
            // A callback accepted for this thread still runs, so the context handed over with it
            // is not lost.
            RunCallback(msg);
            continue;
        }
        // Nobody will receive the message any more, so the block it carries is freed here; for
        // other messages lParam is just a number.
        if (msg.lParam != 0 && IsBlockMessage(msg.message)) GlobalFree(reinterpret_cast<HGLOBAL>(msg.lParam));
    }
}

// Callbacks pass as well, because they are the runtime's own work and not messages for the caller.
bool Matches(const MSG& msg, HWND window, UINT filterMin, UINT filterMax) {
    // A filtered loop must still end: WM_QUIT passes every filter.
    if (msg.message == WM_QUIT || msg.message == kRunCallback) return true;
    if (window != nullptr && msg.hwnd != window) return false;
    // Two zeros mean no range. Otherwise both ends are included: with 5 to 9, message 9 passes and
    // 10 does not.
    if (filterMin == 0 && filterMax == 0) return true;
    return msg.message >= filterMin && msg.message <= filterMax;
}

LRESULT CallWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Held through the call, so the procedure may destroy its own window. A window that is gone by
    // now answers 0.
    auto record = FindWindow(window);
    if (!record || !record->proc) return 0;
    return record->proc(window, message, wParam, lParam);
}

// Cut to 32 bits, so it wraps after about 49.7 days; compare two values by unsigned subtraction.
DWORD Now32() {
    using namespace std::chrono;
    return static_cast<DWORD>(duration_cast<milliseconds>(Clock::now().time_since_epoch()).count());
}

// Runs one message sent to this thread, if any. Called without the lock.
bool ServeOneSent(ThreadQueue& queue) {
    SentMessage* sent = nullptr;
    {
        std::lock_guard lock(queue.mutex);
        if (queue.sent.empty()) return false;
        sent = queue.sent.front();
        // Taken out before the procedure runs, since that may enter a message loop of its own and
        // would otherwise serve the same message again.
        queue.sent.pop_front();
    }
    LRESULT result = CallWindow(sent->window, sent->message, sent->wParam, sent->lParam);
    FinishSent(sent, result);
    return true;
}

// Takes the next posted message or due timer. Called with the lock held.
bool TakeMessage(ThreadQueue& queue, MSG* msg, HWND window, UINT filterMin, UINT filterMax, bool remove,
                 bool skipCallbacks = false) {
    // Oldest first; messages the filter rejects stay in place for a later call.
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
        // The strict comparison lets the timer earlier in the list win when two are equally late.
        if (!next || timer.due < next->due) next = &timer;
    }
    if (!next) return false;
    *msg = MSG{next->window, WM_TIMER, next->id, 0, Now32()};
    // Counted from now, not from the missed time, so late ticks merge into one: a 100 ms timer due
    // at 1000 and taken at 1350 is next due at 1450. A mere peek leaves it due.
    if (remove) next->due = now + next->elapse;
    return true;
}

// When the next timer the caller would take is due; timers its filter skips do not count,
// or a filtered GetMessage would spin on them.
Clock::time_point NextDue(const ThreadQueue& queue, HWND window = nullptr, UINT filterMin = 0, UINT filterMax = 0) {
    // The maximum time point stands for no timer at all.
    auto due = Clock::time_point::max();
    for (const Timer& timer : queue.timers) {
        if (Matches(MSG{timer.window, WM_TIMER, timer.id, 0, 0}, window, filterMin, filterMax))
            due = std::min(due, timer.due);
    }
    return due;
}

// ---- thread handles ----
struct ThreadRecord {
    // Shared by the running thread and its handles, so it lasts until the last of them lets go.
    std::mutex mutex;
    std::condition_variable changed;
    bool suspended = false;
    // Kept apart from exitCode, so a thread that returns the value of STILL_ACTIVE still counts as
    // ended for those who wait.
    bool ended = false;
    DWORD exitCode = STILL_ACTIVE;
    LPTHREAD_START_ROUTINE start = nullptr;
    void* parameter = nullptr;
    DWORD id = 0;
    std::shared_ptr<ThreadQueue> queue;
};

// What a thread HANDLE points to. Each handle has a box of its own, so closing one leaves the
// others usable.
struct HandleBox {
    std::shared_ptr<ThreadRecord> thread;
};

// The pointer is borrowed, so the handle must stay open while it is in use.
ThreadRecord* RecordOf(HANDLE handle) {
    return handle ? static_cast<HandleBox*>(handle)->thread.get() : nullptr;
}

void ThreadMain(std::shared_ptr<ThreadRecord> record) {
    BlockTerminationSignals();
    // Adopts the id and queue that CreateThread prepared; otherwise the first call to CurrentId
    // would hand out a second id and messages posted so far would be missed.
    t_current.id = record->id;
    t_current.queue = record->queue;
    {
        // A thread created suspended waits here, before its routine, until ResumeThread; one that
        // already runs cannot be stopped this way.
        std::unique_lock lock(record->mutex);
        record->changed.wait(lock, [&] { return !record->suspended; });
    }
    DWORD code = record->start(record->parameter);
    // Close the queue before anyone waiting on the handle learns that the thread ended.
    CloseQueue(t_current.queue);
    // Leaves nothing for the thread_local destructor to close again.
    t_current.queue.reset();
    // A handle that stays open then keeps only the record, not the queue and its event descriptor.
    record->queue.reset();
    std::lock_guard lock(record->mutex);
    record->exitCode = code;
    record->ended = true;
    record->changed.notify_all();
}

// ---- global memory ----
constexpr uint64_t kBlockAlive = 0x54415642'4C4F434Bull;
// GlobalFree puts this in place of the live mark just before it releases the memory.
constexpr uint64_t kBlockFreed = 0x46524545'44424C4Bull;
// The header fills 16 bytes and is aligned to 16, so the caller's data behind it starts on a
// 16-byte boundary as well.
struct alignas(16) BlockHeader {
    size_t size;
    uint64_t magic;
};

// Meaningful only for an address that GlobalAlloc returned; it steps back over the header without
// checking.
BlockHeader* HeaderOf(HGLOBAL block) {
    return reinterpret_cast<BlockHeader*>(static_cast<char*>(block) - sizeof(BlockHeader));
}

// ---- message boxes and debug output ----
struct Shell {
    std::mutex mutex;
    MESSAGEBOXPROC proc = nullptr;
    void* context = nullptr;
    DEBUGOUTPUTPROC debugProc = nullptr;
    void* debugContext = nullptr;
};

Shell& TheShell() {
    static Shell* shell = new Shell;
    return *shell;
}

// Keeps the text on one line: a line feed becomes a backslash and an n, a carriage return is
// dropped, and null gives an empty string.
std::string Escaped(const char* text) {
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '\r') continue;
        if (*p == '\n') out += "\\n";
        else out += *p;
    }
    return out;
}

// Without a display the box becomes one line on standard error and takes its default answer.
int HeadlessMessageBox(void*, HWND, const char* text, const char* caption, UINT type) {
    std::string line = "MessageBox: " + Escaped(caption ? caption : "Error") + ": " + Escaped(text) + "\n";
    // A single write for the whole line; a failure is ignored, as the default answer does not
    // depend on it.
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
    return DefaultMessageBoxButton(type);
}

}  // namespace

extern "C" {

void GetTerminationSignals(sigset_t* signals) {
    sigemptyset(signals);
    sigaddset(signals, SIGINT);
    sigaddset(signals, SIGTERM);
}

// Affects the calling thread and, as the mask is inherited, threads it starts later.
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
    // Made before the thread starts, so the creator can post to the new id at once, even while the
    // thread is suspended.
    record->queue = MakeQueue(record->id);
    // Written before the thread starts, so the thread may read it at once.
    if (threadId) *threadId = record->id;
    try {
        std::thread(ThreadMain, record).detach();
    } catch (...) {
        // std::thread throws when the system cannot start one; this takes the prepared queue back
        // out of the registry.
        CloseQueue(record->queue);
        if (threadId) *threadId = 0;
        return nullptr;
    }
    // Closing the handle does not stop the thread, which holds its own reference to the record.
    return new HandleBox{record};
}

// Returns 1 if the thread was waiting to start and 0 if not. Suspension is a flag, not a count, so
// one call is enough.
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
    // Handled apart, since INFINITE taken as a number of milliseconds would end after some 49.7
    // days.
    if (milliseconds == INFINITE) {
        record->changed.wait(lock, ended);
        return WAIT_OBJECT_0;
    }
    // The condition is tested before waiting, so a timeout of 0 just polls and a thread that ended
    // earlier is noticed at once.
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
    // Only the box goes, so the handle must come from CreateThread or DuplicateThreadHandle and be
    // closed once.
    delete static_cast<HandleBox*>(handle);
    return TRUE;
}

DWORD GetCurrentThreadId(void) { return CurrentId(); }

BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    auto queue = FindQueue(threadId);
    if (!queue) return FALSE;
    std::lock_guard lock(queue->mutex);
    // The thread may have ended between the lookup and the lock.
    if (queue->closed) return FALSE;
    // Without a window, DispatchMessage ignores this message; the thread's loop has to handle it
    // itself.
    queue->posted.push_back(MSG{nullptr, message, wParam, lParam, Now32()});
    queue->Signal();
    return TRUE;
}

// Blocks until a message passes the filter. Returns FALSE for WM_QUIT and -1 for a null `msg`, so
// a loop that tests only for non-zero would take -1 for a message.
BOOL GetMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax) {
    if (!msg) return -1;
    ThreadQueue& queue = CurrentQueue();
    for (;;) {
        while (ServeOneSent(queue)) {
        }
        std::unique_lock lock(queue.mutex);
        // A send may have arrived after the last check and before the lock; waiting now would miss
        // its signal.
        if (!queue.sent.empty()) continue;
        if (TakeMessage(queue, msg, window, filterMin, filterMax, true)) {
            if (msg->message != kRunCallback) return msg->message != WM_QUIT;
            // The callback may post to this very queue, whose mutex is not recursive.
            lock.unlock();
            RunCallback(*msg);
            continue;
        }
        // Recomputed on each pass, because a timer set or killed meanwhile changes how long to
        // wait.
        auto due = NextDue(queue, window, filterMin, filterMax);
        if (due == Clock::time_point::max()) queue.wake.wait(lock);
        else queue.wake.wait_until(lock, due);
    }
}

BOOL PeekMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (!msg) return FALSE;
    ThreadQueue& queue = CurrentQueue();
    for (;;) {
        // Sends are served even when the peek itself finds nothing, so a thread that only polls
        // still answers others.
        while (ServeOneSent(queue)) {
        }
        std::unique_lock lock(queue.mutex);
        // A callback is never shown to the caller: taken, it runs; peeked at, it is looked past.
        const bool remove = (removeFlags & PM_REMOVE) != 0;
        if (!TakeMessage(queue, msg, window, filterMin, filterMax, remove, !remove)) return FALSE;
        if (msg->message != kRunCallback) return TRUE;
        lock.unlock();
        RunCallback(*msg);
    }
}

void PostQuitMessage(int exitCode) {
    ThreadQueue& queue = CurrentQueue();
    std::lock_guard lock(queue.mutex);
    // Goes behind what is already posted, so an unfiltered loop handles those messages first.
    queue.posted.push_back(MSG{nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0, Now32()});
    queue.Signal();
}

LRESULT DispatchMessage(const MSG* msg) {
    // Messages posted to a thread and timers without a window have no procedure to go to and end
    // here.
    if (!msg || !msg->hwnd) return 0;
    return CallWindow(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

int GetMessageQueueEvent(void) {
    ThreadQueue& queue = CurrentQueue();
    std::lock_guard lock(queue.mutex);
    if (queue.eventFd < 0) {
        queue.eventFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        // Messages queued before the descriptor existed did not signal it, so it starts readable
        // if any are waiting.
        if (!queue.posted.empty() || !queue.sent.empty()) queue.Signal();
    }
    // Belongs to the queue, which closes it when destroyed; the caller must not. A timer coming
    // due does not signal it, so wait no longer than GetNextTimerDelay says.
    return queue.eventFd;
}

DWORD GetNextTimerDelay(void) {
    ThreadQueue& queue = CurrentQueue();
    std::lock_guard lock(queue.mutex);
    auto due = NextDue(queue);
    if (due == Clock::time_point::max()) return INFINITE;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
    // Rounded down to whole milliseconds: 1.7 ms left gives 1, so a caller may wake slightly early
    // and has to ask again. 0 means that a timer is already due.
    return left <= 0 ? 0 : static_cast<DWORD>(left);
}

// After TRUE the callback runs on that thread, in its message loop or when its queue closes. After
// FALSE it does not run, and the context stays with the caller.
BOOL PostThreadCallback(DWORD threadId, THREADCALLBACK callback, void* context) {
    if (!callback) return FALSE;
    return PostThreadMessage(threadId, kRunCallback, reinterpret_cast<WPARAM>(callback),
                             reinterpret_cast<LPARAM>(context));
}

// From now on the lParam of this message must be 0 or a block from GlobalAlloc, as CloseQueue will
// free it.
void RegisterBlockMessage(UINT message) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    r.blockMessages.insert(message);
}

// The timer goes into the queue of the thread that owns the window, whoever calls. The callback
// argument is not used: a timer arrives only as a WM_TIMER message.
uintptr_t SetTimer(HWND window, uintptr_t id, UINT elapse, TIMERPROC) {
    DWORD owner = CurrentId();
    if (window) {
        auto record = FindWindow(window);
        if (!record) return 0;
        owner = record->threadId;
    }
    // For the calling thread the queue is created if needed; another thread must already have one.
    auto queue = owner == CurrentId() ? (CurrentQueue(), t_current.queue) : FindQueue(owner);
    if (!queue) return 0;
    std::lock_guard lock(queue->mutex);
    // Captures `id` by reference, so the search further down looks for the fresh id if one was
    // assigned.
    auto same = [&](const Timer& t) { return t.window == window && t.id == id; };
    // A thread timer re-armed with its own id keeps it; asked for any other id, it gets a fresh one.
    if (!window && (id == 0 || std::none_of(queue->timers.begin(), queue->timers.end(), same)))
        id = g_nextTimer.fetch_add(1);
    // An interval of 0 becomes 1 ms; otherwise the timer would be due again the moment it was
    // taken.
    auto elapseMs = std::chrono::milliseconds(std::max<UINT>(elapse, 1));
    auto it = std::find_if(queue->timers.begin(), queue->timers.end(), same);
    // Setting an existing timer again replaces its interval and restarts it from now.
    if (it != queue->timers.end()) *it = Timer{window, id, elapseMs, Clock::now() + elapseMs};
    else queue->timers.push_back(Timer{window, id, elapseMs, Clock::now() + elapseMs});
    // Wakes a waiting GetMessage, which worked out its waiting time without this timer.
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
    auto queue = FindQueue(owner);
    if (!queue) return FALSE;
    std::lock_guard lock(queue->mutex);
    auto before = queue->timers.size();
    // The id alone does not identify a timer, as two windows may use the same one.
    std::erase_if(queue->timers, [&](const Timer& t) { return t.window == window && t.id == id; });
    // A WM_TIMER already taken stays taken; none is generated after this.
    return queue->timers.size() != before;
}

HWND CreateWindowA(const char* className, const char* windowName, WNDPROC proc, void* userData) {
    // Makes sure the owner can receive messages. It must come before the lock below, because
    // MakeQueue takes the same mutex.
    CurrentQueue();
    auto record = std::make_shared<WindowRecord>(
        WindowRecord{className ? className : "", windowName ? windowName : "", proc, userData, CurrentId()});
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    uintptr_t handle = r.nextWindow++;
    r.windows[handle] = record;
    // Named windows can be found, and reached, from the user's other processes.
    if (!record->className.empty() || !record->title.empty())
        remote_windows::Publish(handle, record->className, record->title);
    return reinterpret_cast<HWND>(handle);
}

// Works from any thread and sends the procedure nothing. Messages still queued for the window stay
// there, and dispatching them then gives 0.
BOOL DestroyWindow(HWND window) {
    DWORD owner = 0;
    {
        Registry& r = TheRegistry();
        std::lock_guard lock(r.mutex);
        auto it = r.windows.find(reinterpret_cast<uintptr_t>(window));
        if (it == r.windows.end()) return FALSE;
        // Copied out because the record may be gone after the erase.
        owner = it->second->threadId;
        r.windows.erase(it);
    }
    remote_windows::Unpublish(reinterpret_cast<uintptr_t>(window));
    // Its timers die with it; otherwise they would keep waking the thread for nobody.
    if (auto queue = FindQueue(owner)) {
        std::lock_guard lock(queue->mutex);
        std::erase_if(queue->timers, [&](const Timer& t) { return t.window == window; });
    }
    return TRUE;
}

BOOL IsWindow(HWND window) {
    if (remote_windows::IsRemote(window)) return remote_windows::Exists(window) ? TRUE : FALSE;
    return FindWindow(window) ? TRUE : FALSE;
}

// Null also stands for an unknown or remote window, not just for one created without data.
void* GetWindowUserData(HWND window) {
    auto record = FindWindow(window);
    return record ? record->userData : nullptr;
}

DWORD GetWindowThreadProcessId(HWND window, DWORD* processId) {
    if (remote_windows::IsRemote(window)) {
        if (processId) *processId = remote_windows::ProcessOf(window);
        // For a remote window 0 is therefore no sign of failure; `*processId` holds the answer.
        // For an unknown local window it is left as it was.
        return 0;  // thread ids mean nothing outside their process
    }
    auto record = FindWindow(window);
    if (!record) return 0;
    if (processId) *processId = static_cast<DWORD>(::getpid());
    return record->threadId;
}

HWND FindWindowA(const char* className, const char* windowName) {
    {
        Registry& r = TheRegistry();
        std::lock_guard lock(r.mutex);
        // With several matches any one may come back, since the map has no fixed order.
        for (const auto& [handle, record] : r.windows) {
            if (className && record->className != className) continue;
            if (windowName && record->title != windowName) continue;
            return reinterpret_cast<HWND>(handle);
        }
    }
    // Reads the directory only after the registry is unlocked, so other threads are not held up by
    // file access.
    return remote_windows::Find(className, windowName);
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (remote_windows::IsRemote(window)) return remote_windows::Send(window, message, wParam, lParam);
    auto record = FindWindow(window);
    if (!record) return 0;
    // On the window's own thread this is a plain call: it runs at once, ahead of anything queued,
    // and waiting on its own queue is avoided.
    if (record->threadId == CurrentId()) return record->proc ? record->proc(window, message, wParam, lParam) : 0;
    auto target = FindQueue(record->threadId);
    if (!target) return 0;
    // The answer is signalled through the sender's queue, so the sender needs one even if it has
    // never read a message.
    CurrentQueue();
    SentMessage sent{window, message, wParam, lParam, 0, false, t_current.queue};
    {
        std::lock_guard lock(target->mutex);
        // Once the pointer is queued, either the target thread runs the message or its CloseQueue
        // answers it with 0; a closed queue would do neither.
        if (target->closed) return 0;
        target->sent.push_back(&sent);
        target->Signal();
    }
    // While waiting, serve what others send to this thread, so two threads sending to each other never stall.
    ThreadQueue& own = *t_current.queue;
    for (;;) {
        while (ServeOneSent(own)) {
        }
        std::unique_lock lock(own.mutex);
        // Read under the mutex that FinishSent sets it under, so the result is complete and its
        // signal cannot slip in before the wait.
        if (sent.done) return sent.result;
        if (!own.sent.empty()) continue;
        own.wake.wait(lock);
    }
}

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (remote_windows::IsRemote(window)) return remote_windows::Post(window, message, wParam, lParam);
    auto record = FindWindow(window);
    if (!record) return FALSE;
    auto queue = FindQueue(record->threadId);
    if (!queue) return FALSE;
    std::lock_guard lock(queue->mutex);
    // The thread may have ended since the lookup; FALSE leaves whatever lParam points to with the
    // caller.
    if (queue->closed) return FALSE;
    queue->posted.push_back(MSG{window, message, wParam, lParam, Now32()});
    queue->Signal();
    return TRUE;
}

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
    // Adding the header must not wrap round to a small allocation.
    if (bytes > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    void* base = (flags & GMEM_ZEROINIT) ? std::calloc(1, sizeof(BlockHeader) + bytes)
                                         : std::malloc(sizeof(BlockHeader) + bytes);
    if (!base) return nullptr;
    auto* header = static_cast<BlockHeader*>(base);
    header->size = bytes;
    header->magic = kBlockAlive;
    // The caller's address lies behind the header: a request for 100 bytes allocates 116 and
    // returns the start plus 16.
    return reinterpret_cast<char*>(base) + sizeof(BlockHeader);
}

// Blocks never move, so the handle is the address itself and no lock count is kept.
void* GlobalLock(HGLOBAL block) { return block; }

BOOL GlobalUnlock(HGLOBAL) { return FALSE; }

HGLOBAL GlobalHandle(const void* address) { return const_cast<void*>(address); }

size_t GlobalSize(HGLOBAL block) {
    // The size is the one asked for, not rounded up; 0 also stands for null or a block without the
    // live mark.
    if (!block || HeaderOf(block)->magic != kBlockAlive) return 0;
    return HeaderOf(block)->size;
}

HGLOBAL GlobalFree(HGLOBAL block) {
    if (!block) return nullptr;
    BlockHeader* header = HeaderOf(block);
    // As in Win32, null means success and getting the block back means that it was not freed.
    if (header->magic != kBlockAlive) return block;
    header->magic = kBlockFreed;
    std::free(header);
    return nullptr;
}

HMODULE LoadLibraryA(const char* path) {
    if (!path || !*path) return nullptr;
    // RTLD_NOW makes a library with unresolved symbols fail here rather than at a later call;
    // RTLD_LOCAL keeps its symbols from being used by libraries loaded afterwards.
    return static_cast<HMODULE>(::dlopen(path, RTLD_NOW | RTLD_LOCAL));
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
    if (!module || !name) return nullptr;
    return reinterpret_cast<FARPROC>(::dlsym(module, name));
}

BOOL FreeLibrary(HMODULE module) { return module && ::dlclose(module) == 0 ? TRUE : FALSE; }

DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    std::string path;
    if (!module) {
        std::vector<char> link(4096);
        ssize_t n = ::readlink("/proc/self/exe", link.data(), link.size() - 1);
        if (n <= 0) return 0;
        // readlink adds no NUL, so the length it returned marks the end.
        path.assign(link.data(), static_cast<size_t>(n));
    } else {
        struct link_map* map = nullptr;
        if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return 0;
        path = map->l_name;
    }
    // Cut short as the system does: the copy always ends in a NUL.
    DWORD copied = static_cast<DWORD>(std::min<size_t>(path.size(), size - 1));
    // With a size of 8, "/usr/bin/app" is cut to "/usr/bi" and 7 is returned; a result of size - 1
    // may therefore mean a shortened path.
    std::memcpy(buffer, path.data(), copied);
    buffer[copied] = '\0';
    return copied;
}

int DefaultMessageBoxButton(UINT type) {
    // One row for each button set, one column for each default position; a set with fewer than
    // three buttons repeats its last one. MB_YESNO with MB_DEFBUTTON2 picks row 4, column 1, which
    // is IDNO.
    static const int kButtons[][3] = {
        {IDOK, IDOK, IDOK},           {IDOK, IDCANCEL, IDCANCEL},  {IDABORT, IDRETRY, IDIGNORE},
        {IDYES, IDNO, IDCANCEL},      {IDYES, IDNO, IDNO},         {IDRETRY, IDCANCEL, IDCANCEL},
    };
    UINT kind = type & MB_TYPEMASK;
    // An unknown button set is treated as a plain OK box, and a fourth default button as the
    // first.
    if (kind >= sizeof kButtons / sizeof kButtons[0]) kind = 0;
    UINT which = (type & MB_DEFMASK) >> 8;
    if (which > 2) which = 0;
    return kButtons[kind][which];
}

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
    Shell& shell = TheShell();
    MESSAGEBOXPROC proc;
    void* context;
    {
        // Copied under the lock and called outside it: a box may stay open for long, and meanwhile
        // others must be able to show theirs or replace the function.
        std::lock_guard lock(shell.mutex);
        proc = shell.proc ? shell.proc : HeadlessMessageBox;
        context = shell.context;
    }
    return proc(context, owner, text, caption, type);
}

// A null function brings back the output on standard error. A box already open goes on with the
// old function and context, so that context must outlive it.
void SetMessageBoxShell(MESSAGEBOXPROC proc, void* context) {
    Shell& shell = TheShell();
    std::lock_guard lock(shell.mutex);
    shell.proc = proc;
    shell.context = context;
}

void OutputDebugStringA(const char* text) {
    Shell& shell = TheShell();
    DEBUGOUTPUTPROC proc;
    void* context;
    {
        // As with message boxes, the sink is called without the lock, so it may itself write debug
        // output.
        std::lock_guard lock(shell.mutex);
        proc = shell.debugProc;
        context = shell.debugContext;
    }
    if (proc) {
        proc(context, text ? text : "");
    } else if (std::getenv("TAVOLIN_DEBUG")) {
        // Written as it stands, without an added line end.
        std::string line = text ? text : "";
        [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
    }
}

// A null function returns to the environment check. A call that has already copied the old sink
// may still use its context for a moment after this returns.
void SetDebugOutputSink(DEBUGOUTPUTPROC proc, void* context) {
    Shell& shell = TheShell();
    std::lock_guard lock(shell.mutex);
    shell.debugProc = proc;
    shell.debugContext = context;
}

// The same clock that stamps the messages, so the two can be compared.
DWORD GetTickCount(void) { return Now32(); }

// Serves no messages meanwhile; a thread that sends to this one waits until it wakes and reads its
// queue.
void Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // extern "C"
