// Windows of other processes of the same user: each process publishes its named windows under
// $XDG_RUNTIME_DIR/tavolin/ (fallback /tmp/tavolin-<uid>/) and serves posts and sends to them on
// a Unix socket of its own. Internal to the runtime.
#pragma once

#include <cstdint>
#include <string>

#include "runtime.h"

namespace remote_windows {

// A handle that names a window of another process.
bool IsRemote(HWND window);
// Makes a window of this process findable by others.
void Publish(uintptr_t handle, const std::string& className, const std::string& title);
void Unpublish(uintptr_t handle);
// A live window of another process with this class and title (null matches any).
HWND Find(const char* className, const char* windowName);
bool Exists(HWND window);
DWORD ProcessOf(HWND window);
// Delivers to the window's process; a send waits for the procedure's result there.
BOOL Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace remote_windows
