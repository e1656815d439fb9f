// CJumpkitXThread: the launcher over the X server's windows. Window queries go to the X server
// (through the window manager where one runs) and /proc; menu commands go through the sources
// that serve the front program. In a Wayland session the X server sees the X clients alone,
// and its front window is not the one the user sees, so it is not asked: nothing is in front,
// no window is found, and a program asked for is started. Menu commands of programs on the
// runtime are recorded either way, as they reach the recorder without the desktop.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "jumpkit_thread.h"
#include "menu_command_source.h"

// Whether the X server's windows are those the user sees.
enum class XDesktopWindows { Seen, Unseen };

class CJumpkitXThread : public CJumpkitThread {
public:
    explicit CJumpkitXThread(XDesktopWindows windows) : m_windows(windows) {}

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
    // The display, opened again after it was lost; null while it cannot be, and always when
    // its windows are unseen.
    XWindows* Desktop();
    void CloseDesktop();

    const XDesktopWindows m_windows;
    std::unique_ptr<XWindows> m_desktop;
    std::vector<std::unique_ptr<MenuCommandSource>> m_commandSources;
    std::string m_path;
};
