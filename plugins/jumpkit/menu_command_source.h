// Where recorded menu commands come from and where replayed ones go. On X11 no program tells
// others of its menu commands, so each source serves the programs it can reach: today the
// programs on the runtime; an accessibility bus could serve others beside it.
#pragma once

#include <sys/types.h>

#include "runtime.h"

// Posted to the launcher's thread when a recorded window dispatches a menu command:
// wParam = that window, lParam = the command. The launcher's own; the host's message of the
// same number is another.
constexpr UINT JM_COMMAND_SEEN = 5366;

class MenuCommandSource {
public:
    virtual ~MenuCommandSource() = default;
    // From now on, posts JM_COMMAND_SEEN (wParam: the command's window, lParam: the command) to
    // the plugin thread for each menu command a program it serves is given.
    virtual void StartRecording() = 0;
    virtual void StopRecording() = 0;
    // Gives the program of process `owner` the command; false when it serves no such program.
    virtual bool Replay(pid_t owner, DWORD command) = 0;
};

// Programs on the runtime: they report each WM_COMMAND they dispatch to a recorder window of the
// plugin thread, and take one posted to their runtime window.
class RuntimeCommandSource : public MenuCommandSource {
public:
    // Called on the plugin thread, which then owns the recorder window.
    explicit RuntimeCommandSource(DWORD pluginThreadId);
    ~RuntimeCommandSource() override;
    RuntimeCommandSource(const RuntimeCommandSource&) = delete;
    RuntimeCommandSource& operator=(const RuntimeCommandSource&) = delete;

    void StartRecording() override;
    void StopRecording() override;
    bool Replay(pid_t owner, DWORD command) override;

private:
    static LRESULT RecorderProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    DWORD m_pluginThreadId;
    HWND m_recorder;
};
