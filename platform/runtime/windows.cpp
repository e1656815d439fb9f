// Windows: the handle table, sends and posts to a window's thread, and the hand-over to windows
// of other processes.
#include <optional>

#include "remote_windows.h"
#include "runtime_internal.h"

namespace runtime_internal {

// The registry's lock covers only the lookup. The caller gets shared ownership, so the record
// outlives a DestroyWindow that runs meanwhile, but it may no longer be in the table by the time
// it is used. An unknown handle gives null.
std::shared_ptr<WindowRecord> FindWindow(HWND window) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.windows.find(reinterpret_cast<uintptr_t>(window));
    return it == r.windows.end() ? nullptr : it->second;
}

// The handler runs without the registry's lock, so it can itself create, find or destroy windows,
// even its own: the local record keeps the window's data alive until it returns. An unknown window
// and one without a handler both answer 0.
LRESULT CallWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto record = FindWindow(window);
    if (!record || !record->proc) return 0;
    return record->proc(window, message, wParam, lParam);
}

// The caller must already hold the registry's lock, since the table is walked and changed here
// without taking it.
void ForgetThreadWindowsLocked(Registry& r, DWORD threadId) {
    for (auto w = r.windows.begin(); w != r.windows.end();) {
        if (w->second->threadId != threadId) {
            ++w;
            continue;
        }
        // Has to come before the erase, which ends the entry that holds the handle.
        remote_windows::Unpublish(w->first);
        w = r.windows.erase(w);
    }
}

}  // namespace runtime_internal

using namespace runtime_internal;

namespace {

// Takes a send off the receiver's queue if its thread has not taken it yet.
void Withdraw(ThreadQueue& target, const std::shared_ptr<SentMessage>& sent) {
    // Does nothing if the receiver has already taken the send. The caller must not hold its own
    // queue's lock here.
    std::lock_guard lock(target.mutex);
    std::erase(target.sent, sent);
}

// A send to a window of another thread of this process; false when that thread ended first or
// the deadline passed.
bool SendToThread(HWND window, DWORD owner, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                  std::optional<Clock::time_point> deadline, LRESULT* result) {
    auto target = FindQueue(owner);
    if (!target) return false;
    CurrentQueue();
    auto sent = std::make_shared<SentMessage>(SentMessage{
        .window = window, .message = message, .wParam = wParam, .lParam = lParam, .sender = t_current.queue});
    if (message == WM_COPYDATA && lParam != 0) {
        const auto& data = *reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        const char* bytes = static_cast<const char*>(data.lpData);
        if (bytes) sent->bytes.assign(bytes, bytes + data.cbData);
        sent->copy = COPYDATASTRUCT{data.dwData, DWORD(sent->bytes.size()), bytes ? sent->bytes.data() : nullptr};
        sent->lParam = reinterpret_cast<LPARAM>(&sent->copy);
    }
    {
        std::lock_guard lock(target->mutex);
        if (target->closed) return false;
        target->sent.push_back(sent);
        target->Signal();
    }
    // Unless told otherwise, serve what others send to this thread while waiting, so two threads
    // sending to each other never stall.
    const bool serve = (flags & SMTO_BLOCK) == 0;
    ThreadQueue& own = *t_current.queue;
    for (;;) {
        while (serve && ServeOneSent(own)) {
        }
        std::unique_lock lock(own.mutex);
        if (sent->done) break;
        if (serve && !own.sent.empty()) continue;
        if (!deadline) {
            own.Wait(lock);
        } else if (own.WaitUntil(lock, *deadline) == std::cv_status::timeout && !sent->done) {
            lock.unlock();
            Withdraw(*target, sent);
            lock.lock();
            // It may have been answered just before it could be withdrawn.
            if (!sent->done) return false;
            break;
        }
    }
    *result = sent->result;
    return sent->served;
}

bool Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, std::optional<UINT> timeoutMs,
          LRESULT* result) {
    *result = 0;
    if (remote_windows::IsRemote(window))
        return remote_windows::Send(window, message, wParam, lParam, timeoutMs, result);
    auto record = FindWindow(window);
    if (!record) return false;
    // On the own thread a send is a plain call; no time limit applies to it.
    if (record->threadId == CurrentId()) {
        *result = record->proc ? record->proc(window, message, wParam, lParam) : 0;
        return true;
    }
    // The deadline is fixed once, so time spent serving others counts against it: of 200 ms, 150
    // ms spent in handlers leaves 50 ms to wait. Without a limit it stays empty.
    std::optional<Clock::time_point> deadline;
    if (timeoutMs) deadline = Clock::now() + std::chrono::milliseconds(*timeoutMs);
    return SendToThread(window, record->threadId, message, wParam, lParam, flags, deadline, result);
}

}  // namespace

extern "C" {

HWND CreateWindowA(const char* className, const char* windowName, WNDPROC proc, void* userData) {
    CurrentQueue();
    auto record = std::make_shared<WindowRecord>(
        WindowRecord{className ? className : "", windowName ? windowName : "", proc, userData, CurrentId()});
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    // Taken under the registry's lock, so two threads creating windows at once get different
    // handles.
    uintptr_t handle = r.nextWindow++;
    r.windows[handle] = record;
    // Named windows can be found, and reached, from the user's other processes.
    if (!record->className.empty() || !record->title.empty())
        remote_windows::Publish(handle, record->className, record->title);
    return reinterpret_cast<HWND>(handle);
}

BOOL DestroyWindow(HWND window) {
    DWORD owner = 0;
    {
        Registry& r = TheRegistry();
        std::lock_guard lock(r.mutex);
        auto it = r.windows.find(reinterpret_cast<uintptr_t>(window));
        if (it == r.windows.end()) return FALSE;
        // Read before the erase, as the owner is needed afterwards to find the queue with the
        // timers.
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

// Returns whether the window was visible before, not whether the call worked: showing a hidden
// window gives FALSE, showing it again gives TRUE and publishes nothing. An unknown command
// changes nothing.
BOOL ShowWindow(HWND window, int command) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.windows.find(reinterpret_cast<uintptr_t>(window));
    if (it == r.windows.end()) return FALSE;
    WindowRecord& record = *it->second;
    const bool was = record.visible;
    switch (command) {
    case SW_HIDE: record.visible = false; break;
    case SW_SHOWNORMAL:
    case SW_SHOWNOACTIVATE:
    case SW_SHOW:
    case SW_SHOWNA: record.visible = true; break;
    default: return was ? TRUE : FALSE;
    }
    // Published under the registry's lock, so other processes see the changes in their order.
    if (record.visible != was) remote_windows::SetVisible(it->first, record.visible);
    return was ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND window) {
    if (remote_windows::IsRemote(window)) return remote_windows::IsVisible(window) ? TRUE : FALSE;
    Registry& r = TheRegistry();
    // The flag is read under the lock that ShowWindow holds while changing it, which FindWindow
    // would already have released.
    std::lock_guard lock(r.mutex);
    auto it = r.windows.find(reinterpret_cast<uintptr_t>(window));
    return it != r.windows.end() && it->second->visible ? TRUE : FALSE;
}

void* GetWindowUserData(HWND window) {
    auto record = FindWindow(window);
    return record ? record->userData : nullptr;
}

DWORD GetWindowThreadProcessId(HWND window, DWORD* processId) {
    if (remote_windows::IsRemote(window)) {
        if (processId) *processId = remote_windows::ProcessOf(window);
        return 0;  // thread ids mean nothing outside their process
    }
    auto record = FindWindow(window);
    if (!record) return 0;
    if (processId) *processId = static_cast<DWORD>(::getpid());
    return record->threadId;
}

// A null argument matches any window, while an empty string matches only an empty name. This
// process's windows come first; others are asked only when none of them fits, after the lock is
// released.
HWND FindWindowA(const char* className, const char* windowName) {
    {
        Registry& r = TheRegistry();
        std::lock_guard lock(r.mutex);
        for (const auto& [handle, record] : r.windows) {
            if (className && record->className != className) continue;
            if (windowName && record->title != windowName) continue;
            return reinterpret_cast<HWND>(handle);
        }
    }
    return remote_windows::Find(className, windowName);
}

// A failed send returns 0, which the caller cannot tell from a handler's answer of 0.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    Send(window, message, wParam, lParam, SMTO_NORMAL, std::nullopt, &result);
    return result;
}

LRESULT SendMessageTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                           DWORD_PTR* result) {
    LRESULT answer = 0;
    const auto limit = timeoutMs == INFINITE ? std::nullopt : std::optional<UINT>(timeoutMs);
    const bool sent = Send(window, message, wParam, lParam, flags, limit, &answer);
    // Written on failure too, when it is 0, so only the return value tells a time-out from an
    // answer.
    if (result) *result = static_cast<DWORD_PTR>(answer);
    return sent ? TRUE : FALSE;
}

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Its lParam points at the sender's data, which may be gone by the time a posted message is
    // handled.
    if (message == WM_COPYDATA) return FALSE;
    if (remote_windows::IsRemote(window)) return remote_windows::Post(window, message, wParam, lParam);
    auto record = FindWindow(window);
    if (!record) return FALSE;
    auto queue = FindQueue(record->threadId);
    if (!queue) return FALSE;
    std::lock_guard lock(queue->mutex);
    if (queue->closed) return FALSE;
    queue->posted.push_back(MSG{window, message, wParam, lParam, Now32()});
    queue->Signal();
    return TRUE;
}

}  // extern "C"

BOOL RegisterCommandRecorder(HWND recorder, UINT message) {
    if (remote_windows::IsRemote(recorder) || !FindWindow(recorder)) return FALSE;
    return remote_windows::RegisterRecorder(reinterpret_cast<uintptr_t>(recorder), message) ? TRUE : FALSE;
}

// Does not ask whether the window still exists, so a recorder can be removed after its window was
// destroyed.
void UnregisterCommandRecorder(HWND recorder) {
    if (!remote_windows::IsRemote(recorder)) remote_windows::UnregisterRecorder(reinterpret_cast<uintptr_t>(recorder));
}

HWND FindProcessWindow(DWORD processId) { return remote_windows::WindowOfProcess(processId); }
