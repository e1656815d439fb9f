// A worker thread with a message map: the base of every plugin thread and of the host's reply threads.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "runtime.h"

#define TAVOLIN_FRAMEWORK_API __attribute__((visibility("default")))

class TAVOLIN_FRAMEWORK_API CWinThread {
public:
    using Handler = void (CWinThread::*)(WPARAM wParam, LPARAM lParam);
    struct MessageMapEntry {
        UINT message;
        Handler handler;
    };
    // Maps chain from the derived class to its base; the first entry found for a message wins.
    struct MessageMap {
        const MessageMap* base;
        std::span<const MessageMapEntry> entries;
    };

    CWinThread() = default;
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;
    virtual ~CWinThread();

    // Starts the thread; with CREATE_SUSPENDED it waits for ResumeThread. The object deletes
    // itself when the thread ends while m_bAutoDelete is set.
    // `stackSize` 0: the system's default.
    BOOL CreateThread(DWORD flags = 0, UINT stackSize = 0);
    DWORD ResumeThread();
    BOOL PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) const;

    virtual BOOL InitInstance();
    virtual int ExitInstance();
    // The message loop: dispatches through the map until WM_QUIT, and serves watched descriptors.
    virtual int Run();

    // Calls `onReadable` from the thread's own loop, between its messages and timers, whenever
    // `fd` can be read, has reached its end or has failed, until StopWatching: so a thread that
    // also listens to an X connection or a pipe needs no loop of its own. Called on the thread
    // itself (InitInstance or a handler); the descriptor stays the caller's to close, after
    // StopWatching. Watching a descriptor again replaces its handler.
    BOOL WatchReadable(int fd, std::function<void()> onReadable);
    BOOL StopWatching(int fd);
    virtual const MessageMap* GetMessageMap() const;

    DWORD m_nThreadID = 0;
    HANDLE m_hThread = nullptr;
    BOOL m_bAutoDelete = TRUE;

    // For map tables of derived classes.
    template <class Derived>
    static constexpr Handler On(void (Derived::*handler)(WPARAM, LPARAM)) {
        return static_cast<Handler>(handler);
    }

protected:
    // Looks the message up in the chained maps; FALSE when no entry handles it.
    BOOL DispatchThreadMessage(const MSG& msg);

private:
    struct Watch {
        int fd;
        std::function<void()> onReadable;
    };

    static DWORD ThreadEntry(void* self);
    // GetMessage's answer for the next message, serving watched descriptors while none is there.
    BOOL NextMessage(MSG& msg);
    // Waits up to `timeoutMs` (-1: no limit) for the queue or a watched descriptor and runs the
    // handlers of those that are ready.
    void ServeDescriptors(int timeoutMs);

    std::vector<Watch> m_watches;
    int m_messagesSincePoll = 0;
};
