// Threads for runtime tests: each waits with a deadline, so a hang fails the test instead of stalling it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "runtime.h"
#include "wait.h"

constexpr DWORD kThreadEndMs = 10000;

// Runs body on a runtime thread of its own; false if it did not end in time.
inline bool RunOnThread(std::function<void()> body) {
    auto* task = new std::function<void()>(std::move(body));
    HANDLE thread = CreateThread(
        [](void* p) -> DWORD {
            auto* f = static_cast<std::function<void()>*>(p);
            (*f)();
            delete f;
            return 0;
        },
        task, 0, nullptr);
    if (!thread) return false;
    bool ended = WaitForSingleObject(thread, kThreadEndMs) == WAIT_OBJECT_0;
    CloseHandle(thread);
    return ended;
}

// Empties the calling thread's queue, so tests sharing the test thread start clean.
inline void DrainOwnQueue() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

// A thread that owns one window and pumps its queue until WM_QUIT.
class WindowThread {
public:
    WindowThread(WNDPROC proc, void* userData, const char* className = "TestWindow", bool destroyOnExit = true)
        : m_state(std::make_unique<State>()) {
        m_state->proc = proc;
        m_state->userData = userData;
        m_state->className = className;
        m_state->destroyOnExit = destroyOnExit;
        m_thread = CreateThread(&Main, m_state.get(), 0, &m_id);
        WaitUntil([&] { return m_state->window.load() != nullptr; });
    }
    WindowThread(const WindowThread&) = delete;
    WindowThread& operator=(const WindowThread&) = delete;

    ~WindowThread() {
        // A thread that never ended still reads its state: leave it to it.
        if (!Stop()) m_state.release();
        CloseHandle(m_thread);
    }

    HWND Window() const { return m_state->window.load(); }
    DWORD Id() const { return m_id; }

    bool Stop() {
        PostThreadMessage(m_id, WM_QUIT, 0, 0);
        return WaitForSingleObject(m_thread, kThreadEndMs) == WAIT_OBJECT_0;
    }

private:
    struct State {
        WNDPROC proc = nullptr;
        void* userData = nullptr;
        std::string className;
        bool destroyOnExit = true;
        std::atomic<HWND> window{nullptr};
    };

    static DWORD Main(void* p) {
        auto* state = static_cast<State*>(p);
        HWND window = CreateWindowA(state->className.c_str(), "test", state->proc, state->userData);
        state->window.store(window);
        MSG msg;
        while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
        if (state->destroyOnExit) DestroyWindow(window);
        return 0;
    }

    std::unique_ptr<State> m_state;
    HANDLE m_thread = nullptr;
    DWORD m_id = 0;
};
