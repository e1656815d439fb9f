// A window of the runtime with a virtual window procedure: the host's hidden main frame stands on it.
#pragma once

#include "runtime.h"
#include "win_thread.h"

class TAVOLIN_FRAMEWORK_API CFrameWnd {
public:
    CFrameWnd() = default;
    CFrameWnd(const CFrameWnd&) = delete;
    CFrameWnd& operator=(const CFrameWnd&) = delete;
    virtual ~CFrameWnd();

    // The window belongs to the calling thread; messages to it run there.
    BOOL Create(const char* className, const char* title);
    BOOL DestroyWindow();
    HWND GetSafeHwnd() const { return m_hWnd; }

protected:
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // By default a closed frame ends the thread's message loop: it is the main window.
    virtual void OnClose();

private:
    static LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND m_hWnd = nullptr;
};
