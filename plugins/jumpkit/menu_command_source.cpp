/*
 * Bridges menu commands between programs on the runtime and the plugin thread. A recorder window
 * receives the reports and its procedure posts them on to the thread, while replay posts
 * WM_COMMAND to the window found for a process.
 */
#include "menu_command_source.h"

#include "jumpkit_commands.h"

RuntimeCommandSource::RuntimeCommandSource(DWORD pluginThreadId)
    : m_pluginThreadId(pluginThreadId), m_recorder(CreateWindowA("Jumpkit Recorder", nullptr, &RecorderProc, this)) {}

// Unregisters the recorder while its window still exists, then destroys it.
RuntimeCommandSource::~RuntimeCommandSource() {
    StopRecording();
    if (m_recorder) DestroyWindow(m_recorder);
}

LRESULT RuntimeCommandSource::RecorderProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Runs on the plugin thread, from its loop; the plugin's message map handles the report.
    if (message == JM_COMMAND_SEEN) {
        auto* self = static_cast<RuntimeCommandSource*>(GetWindowUserData(window));
        if (self) PostThreadMessage(self->m_pluginThreadId, JM_COMMAND_SEEN, wParam, lParam);
    }
    return 0;
}

void RuntimeCommandSource::StartRecording() {
    if (m_recorder) RegisterCommandRecorder(m_recorder, JM_COMMAND_SEEN);
}

void RuntimeCommandSource::StopRecording() {
    if (m_recorder) UnregisterCommandRecorder(m_recorder);
}

// True means only that the command was posted, not that the program has acted on it.
bool RuntimeCommandSource::Replay(pid_t owner, DWORD command) {
    HWND target = owner > 0 ? FindProcessWindow(DWORD(owner)) : nullptr;
    return target && PostMessage(target, WM_COMMAND, command, 0);
}
