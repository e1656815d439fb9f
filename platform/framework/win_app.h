// The application object: runs the one main loop of a program, Qt's event loop, and drains the
// runtime's queue of the main thread from it, so window messages sent by other threads are served
// also while a modal dialog runs its own nested loop.
#pragma once

#include <memory>

#include "runtime.h"
#include "win_thread.h"

class QCoreApplication;
class MainLoopBridge;

class TAVOLIN_FRAMEWORK_API CWinApp {
public:
    // Uses the Qt application object that exists, or makes a QCoreApplication.
    CWinApp(int& argc, char** argv);
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;
    virtual ~CWinApp();

    virtual BOOL InitInstance();
    virtual int ExitInstance();
    // InitInstance, then the main loop until WM_QUIT, then ExitInstance; returns the exit code.
    int Run();

    // SIGINT and SIGTERM close the main window, as Exit from the program's menu would.
    virtual void OnTerminateSignal();

    HWND m_pMainWnd = nullptr;

protected:
    // A thread message (no window) reached the main thread.
    virtual void OnThreadMessage(const MSG& msg);

private:
    friend class MainLoopBridge;
    std::unique_ptr<QCoreApplication> m_ownApp;
    std::unique_ptr<MainLoopBridge> m_bridge;
};
