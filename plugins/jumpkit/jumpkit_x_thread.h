// CJumpkitXThread: the launcher on an X11 desktop. Window queries go to the X server (through
// the window manager where one runs) and /proc; menu commands are those of programs on the
// runtime, which publish each one they dispatch to a registered recorder window.
#pragma once

#include <memory>
#include <string>

#include "jumpkit_thread.h"

class CJumpkitXThread : public CJumpkitThread {
public:
    BOOL InitInstance() override;
    int ExitInstance() override;

    const char* GetWindowAppPath(XWindowId window) override;
    XWindowId FindAppWindow(const char* path) override;

protected:
    XWindowId ForegroundWindow() override;
    void BringToFront(XWindowId window) override;
    void PostCommand(XWindowId window, DWORD command) override;
    void StartRecording() override;
    void StopRecording() override;

private:
    static LRESULT RecorderProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // The display, opened again after it was lost; null while it cannot be.
    XWindows* Desktop();
    void CloseDesktop();

    std::unique_ptr<XWindows> m_desktop;
    HWND m_recorder = nullptr;  // where the runtime reports menu commands
    std::string m_path;
};
