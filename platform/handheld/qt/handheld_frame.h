// What both handheld programs do around their main window: the options they share, one running
// instance per user, and the runtime window beside the Qt window, which takes posted commands
// from other processes and closes the program the one way (its menu, the close box, the window
// manager, SIGTERM through CWinApp: all arrive as WM_CLOSE).
#pragma once

#include <QSize>
#include <optional>
#include <string>
#include <vector>

#include "frame_wnd.h"

class QWidget;

// Sent by a second start to the running instance's window: come to the front.
#define WM_HANDHELD_RAISE (WM_USER + 0x3F0)

struct HandheldCommandLine {
    std::optional<WPARAM> command;        // --command <id>: post WM_COMMAND <id> to the running instance
    QSize screen{240, 320};               // --screen WxH: the window's size
    std::optional<bool> inputPanelUp;     // --sip up|down
    std::vector<std::string> others;      // what the program reads itself
};

// False, with the reason in `error`, for a value these options cannot take.
bool ParseHandheldCommandLine(int argc, char** argv, HandheldCommandLine* line, std::string* error);

// The one instance of a program per user, known by its window's class and title.
class HandheldInstance {
public:
    HandheldInstance(std::string className, std::string title);
    HandheldInstance(const HandheldInstance&) = delete;
    HandheldInstance& operator=(const HandheldInstance&) = delete;
    ~HandheldInstance();

    // Before any window exists. An exit status to end with at once: 0 when the command was
    // posted or the running instance was raised, 1 when a command finds no instance (or a running
    // one never shows its window). Nullopt: this process is the instance and goes on, holding its
    // claim until destroyed.
    std::optional<int> Claim(const HandheldCommandLine& line);

private:
    std::string m_className;
    std::string m_title;
    int m_lock = -1;
};

// The program's main window as the runtime and other processes see it. Programs derive from it
// and handle their messages in WindowProc, passing on what they do not handle.
class HandheldFrame : public CFrameWnd {
public:
    explicit HandheldFrame(QWidget& window) : m_window(window) {}
    ~HandheldFrame() override;

    // Sizes the Qt window to `screen` and makes the runtime window; its close requests become
    // WM_CLOSE. Show the Qt window afterwards.
    BOOL Create(const char* className, const char* title, QSize screen);
    QWidget& Window() const { return m_window; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Closes the Qt window, destroys the runtime window and ends the message loop.
    void OnClose() override;

private:
    class CloseFilter;
    QWidget& m_window;
    CloseFilter* m_filter = nullptr;
    bool m_closing = false;
};
