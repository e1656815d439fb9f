// CJumpkitXThread: the launcher on an X11 desktop. Window queries go to the X server (through
// the window manager where one runs) and /proc; menu commands go through the sources that serve
// the front program.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "jumpkit_thread.h"
#include "menu_command_source.h"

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
    // The display, opened again after it was lost; null while it cannot be.
    XWindows* Desktop();
    void CloseDesktop();

    std::unique_ptr<XWindows> m_desktop;
    std::vector<std::unique_ptr<MenuCommandSource>> m_commandSources;
    std::string m_path;
};
