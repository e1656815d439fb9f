// A tiny program on the handheld frame for the frame's tests: it says on standard error what
// reaches its window. Command 1 closes its Qt window as a window manager would.
#include <unistd.h>

#include <QWidget>
#include <string>

#include "handheld_frame.h"
#include "ui_application.h"
#include "win_app.h"

namespace {

void Say(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
}

class ProbeFrame : public HandheldFrame {
public:
    using HandheldFrame::HandheldFrame;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_COMMAND) {
            Say("command " + std::to_string(wParam));
            if (wParam == 1) Window().close();
            return 0;
        }
        if (message == WM_HANDHELD_RAISE) Say("raised");
        return HandheldFrame::WindowProc(message, wParam, lParam);
    }
    void OnClose() override {
        Say("closing");
        HandheldFrame::OnClose();
    }
};

class ProbeApp : public CWinApp {
public:
    ProbeApp(int& argc, char** argv, QSize screen) : CWinApp(argc, argv), m_frame(m_window), m_screen(screen) {}

    BOOL InitInstance() override {
        if (!m_frame.Create("HandheldProbe", "HandheldProbe", m_screen)) return FALSE;
        m_pMainWnd = m_frame.GetSafeHwnd();
        m_window.show();
        Say("ready " + std::to_string(m_window.width()) + "x" + std::to_string(m_window.height()));
        return TRUE;
    }

private:
    QWidget m_window;
    ProbeFrame m_frame;
    QSize m_screen;
};

}  // namespace

int main(int argc, char** argv) {
    HandheldCommandLine line;
    std::string error;
    if (!ParseHandheldCommandLine(argc, argv, &line, &error)) {
        Say(error);
        return 2;
    }
    HandheldInstance instance("HandheldProbe", "HandheldProbe");
    if (auto exitCode = instance.Claim(line)) return *exitCode;
    auto app = CreateUiApplication(argc, argv, true);
    ProbeApp program(argc, argv, line.screen);
    return program.Run();
}
