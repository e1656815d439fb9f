// Windows of other processes of the same user: each process publishes its named windows under
// $XDG_RUNTIME_DIR/tavolin/ (fallback /tmp/tavolin-<uid>/) and serves posts and sends to them on
// a Unix socket of its own. Internal to the runtime.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "runtime.h"

namespace remote_windows {

// A handle that names a window of another process.
bool IsRemote(HWND window);
// Makes a window of this process findable by others; it starts hidden.
void Publish(uintptr_t handle, const std::string& className, const std::string& title);
void Unpublish(uintptr_t handle);
void SetVisible(uintptr_t handle, bool visible);
// A live window of another process with this class and title (null matches any).
HWND Find(const char* className, const char* windowName);
bool Exists(HWND window);
bool IsVisible(HWND window);
DWORD ProcessOf(HWND window);
// Delivers to the window's process. A send waits for the procedure's result there, at most
// `timeoutMs` when given; false when it was not answered. WM_COPYDATA's data travels with it.
BOOL Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
bool Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, std::optional<UINT> timeoutMs, LRESULT* result);

// Menu-command recorders: a registration file per recorder window beside the published windows.
// The dispatch of a WM_COMMAND in any process tells each live recorder with a post of its message
// (wParam: the command's window as the recorder can reach it; lParam: the command).
bool RegisterRecorder(uintptr_t handle, UINT message);
void UnregisterRecorder(uintptr_t handle);
void TellRecorders(HWND window, WPARAM command);
// A window the process has published (this one included): a shown one first; null if it has none.
HWND WindowOfProcess(DWORD processId);

}  // namespace remote_windows
