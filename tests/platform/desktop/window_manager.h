// A light EWMH window manager (jwm) on a test's X server, with a configuration of its own that
// starts nothing and shows no tray, or a tray with a notification area when asked; ended at the end.
#pragma once

#include <memory>
#include <string>

#include "child_process.h"
#include "host_directory.h"

class WindowManager {
public:
    explicit WindowManager(const std::string& display, bool withTray = false);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Running and managing the screen.
    bool Running() const { return m_running; }
    std::string Errors() const { return m_process ? m_process->Errors() : std::string(); }

private:
    TempHostDirectory m_home;
    std::unique_ptr<ChildProcess> m_process;
    bool m_running = false;
};
