// CJumpkitThread: the launcher's packets and its recording user, over a desktop that a derived
// class provides. On Windows two variants found a window's program (a hook inside the other
// process, or a process snapshot); on X11 the server and /proc answer from outside, so one
// variant, CJumpkitXThread, does for all, and on Wayland it is told that it sees no windows.
#pragma once

#include <sys/types.h>

#include <vector>

#include "jumpkit_commands.h"
#include "menu_command_source.h"
#include "plugin_api.h"
#include "win_thread.h"
#include "x_windows.h"

class CJumpkitThread : public CWinThread {
public:
    const MessageMap* GetMessageMap() const override;
    BOOL InitInstance() override;
    int ExitInstance() override;

    // The full path of the program that owns the window, valid until the next call; null or
    // empty when it cannot be found.
    virtual const char* GetWindowAppPath(XWindowId window) = 0;
    // A window of the program at `path` (the same path, else the same file name, in letter case
    // ignored), or 0.
    virtual XWindowId FindAppWindow(const char* path) = 0;

protected:
    virtual XWindowId ForegroundWindow() = 0;
    // Makes it the foreground window, restored if minimised.
    virtual void BringToFront(XWindowId window) = 0;
    virtual void PostCommand(XWindowId window, DWORD command) = 0;
    virtual void StartRecording() = 0;
    virtual void StopRecording() = 0;

    const UserRecord* m_recordingUser = nullptr;

private:
    void OnPacketFromUser(WPARAM wParam, LPARAM lParam);
    void OnUserLeft(WPARAM wParam, LPARAM lParam);
    void OnAbout(WPARAM wParam, LPARAM lParam);
    void OnCommandSeen(WPARAM wParam, LPARAM lParam);
    void OnNothing(WPARAM wParam, LPARAM lParam);

    void Query(const UserRecord* sender);
    void OpenApp(const char* path);
    bool Start(const char* program);
    void EndRecording();
    void ReapStarted();

    std::vector<pid_t> m_started;  // programs started and not yet waited for
};

// The one routine that sends anything: a packet of exactly header + payload.
void SendJumpkitPacket(const UserRecord* user, BYTE command, const void* payload, uint32_t length);
