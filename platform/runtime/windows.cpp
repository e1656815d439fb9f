// Windows: the handle table, sends and posts to a window's thread, and the hand-over to windows
// of other processes.
#include "remote_windows.h"
#include "runtime_internal.h"

namespace runtime_internal {

std::shared_ptr<WindowRecord> FindWindow(HWND window) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.windows.find(reinterpret_cast<uintptr_t>(window));
    return it == r.windows.end() ? nullptr : it->second;
}

LRESULT CallWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto record = FindWindow(window);
    if (!record || !record->proc) return 0;
    return record->proc(window, message, wParam, lParam);
}

void ForgetThreadWindowsLocked(Registry& r, DWORD threadId) {
    for (auto w = r.windows.begin(); w != r.windows.end();) {
        if (w->second->threadId != threadId) {
            ++w;
            continue;
        }
        remote_windows::Unpublish(w->first);
        w = r.windows.erase(w);
    }
}

}  // namespace runtime_internal

using namespace runtime_internal;

extern "C" {

HWND CreateWindowA(const char* className, const char* windowName, WNDPROC proc, void* userData) {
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

BOOL DestroyWindow(HWND window) {
    DWORD owner = 0;
    {
        Registry& r = TheRegistry();
        std::lock_guard lock(r.mutex);
        auto it = r.windows.find(reinterpret_cast<uintptr_t>(window));
        if (it == r.windows.end()) return FALSE;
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

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (remote_windows::IsRemote(window)) return remote_windows::Send(window, message, wParam, lParam);
    auto record = FindWindow(window);
    if (!record) return 0;
    if (record->threadId == CurrentId()) return record->proc ? record->proc(window, message, wParam, lParam) : 0;
    auto target = FindQueue(record->threadId);
    if (!target) return 0;
    CurrentQueue();
    SentMessage sent{window, message, wParam, lParam, 0, false, t_current.queue};
    {
        std::lock_guard lock(target->mutex);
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
    if (queue->closed) return FALSE;
    queue->posted.push_back(MSG{window, message, wParam, lParam, Now32()});
    queue->Signal();
    return TRUE;
}

}  // extern "C"
