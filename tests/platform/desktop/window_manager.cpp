#include "window_manager.h"

#include <csignal>
#include <fstream>

#include "wait.h"
#include "x_windows.h"

WindowManager::WindowManager(const std::string& display) {
    {
        std::ofstream config(m_home.Path() + ".jwmrc");
        config << "<?xml version=\"1.0\"?>\n<JWM><FocusModel>click</FocusModel></JWM>\n";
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
