/*
 * Routes a window's messages from a static procedure to the virtual WindowProc of the object kept
 * as its user data; by default WM_CLOSE destroys the window and posts the quit message.
 */
#include "frame_wnd.h"

CFrameWnd::~CFrameWnd() { DestroyWindow(); }

BOOL CFrameWnd::Create(const char* className, const char* title) {
    if (m_hWnd) return FALSE;
    m_hWnd = ::CreateWindowA(className, title, &CFrameWnd::Procedure, this);
    return m_hWnd != nullptr;
}

BOOL CFrameWnd::DestroyWindow() {
    if (!m_hWnd) return FALSE;
    HWND window = m_hWnd;
    // Cleared first, so a nested call during destruction finds no window and returns FALSE.
    m_hWnd = nullptr;
    return ::DestroyWindow(window);
}

LRESULT CFrameWnd::WindowProc(UINT message, WPARAM, LPARAM) {
    if (message == WM_CLOSE) OnClose();
    return 0;
}

void CFrameWnd::OnClose() {
    DestroyWindow();
    ::PostQuitMessage(0);
}

LRESULT CFrameWnd::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* frame = static_cast<CFrameWnd*>(::GetWindowUserData(window));
    return frame ? frame->WindowProc(message, wParam, lParam) : 0;
}
