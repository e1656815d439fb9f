/*
 * Writes a jwm configuration into a temporary home directory, starts jwm with HOME pointing there,
 * and waits up to 20 seconds for a manager to show on the display. Destruction sends SIGTERM and
 * waits for the exit.
 */
#include "window_manager.h"

#include <csignal>
#include <fstream>

#include "wait.h"
#include "x_windows.h"

WindowManager::WindowManager(const std::string& display, bool withTray) {
    {
        // The inner scope closes the stream, so the configuration is complete on disk before jwm
        // starts.
        std::ofstream config(m_home.Path() + ".jwmrc");
        config << "<?xml version=\"1.0\"?>\n<JWM><FocusModel>click</FocusModel>";
        // A tray along the bottom edge whose dock is the notification area programs put icons in.
        if (withTray) config << "<Tray x=\"0\" y=\"-1\" height=\"32\" autohide=\"off\"><Dock/></Tray>";
        config << "</JWM>\n";
    }
    m_process = std::make_unique<ChildProcess>("/usr/bin/jwm", std::vector<std::string>{"-display", display},
                                               std::vector<std::string>{"HOME=" + m_home.Path()});
    auto windows = XWindows::Open(display.c_str());
    m_running = windows && WaitUntil([&] { return windows->ManagerRunning(); }, std::chrono::seconds(20));
}

WindowManager::~WindowManager() {
    if (!m_process) return;
    m_process->Signal(SIGTERM);
    m_process->WaitForExit();
}
