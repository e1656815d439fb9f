// CJumpkitWaylandThread: the launcher on a Wayland desktop, which shows no program the windows of
// others through any standard interface. So nothing is in front to report or to give a command,
// and no window is found: a program asked for is started. Menu commands of programs on the
// runtime are still recorded, as they reach the recorder without the desktop.
#pragma once

#include <memory>
#include <vector>

#include "jumpkit_thread.h"
#include "menu_command_source.h"

class CJumpkitWaylandThread : public CJumpkitThread {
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
    std::unique_ptr<MenuCommandSource> m_commandSource;
};
