// deskwand: the handheld's touch pad and keyboard for the PC, as a program of its own.
//   deskwand [--screen WxH] [--sip up|down] [--command <id>]
// One runs per user: a second start brings the first to the front (or hands it the command) and ends.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "deskwand_window.h"
#include "frame_wnd.h"
#include "win_app.h"

namespace {

constexpr const char* kClass = "DeskWand";
constexpr const char* kTitle = "DeskWand";
// Another instance asks this one to come to the front.
constexpr UINT WM_DESKWAND_RAISE = WM_USER + 1;

struct Arguments {
    int width = 240, height = 320;
    bool sipUp = false;
    long command = -1;
    bool valid = true;
};

Arguments Parse(int argc, char** argv) {
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--screen" && next && std::sscanf(next, "%dx%d", &a.width, &a.height) == 2 && a.width > 0 &&
            a.height > 0) {
            ++i;
        } else if (arg == "--sip" && next && (std::strcmp(next, "up") == 0 || std::strcmp(next, "down") == 0)) {
            a.sipUp = std::strcmp(next, "up") == 0;
            ++i;
        } else if (arg == "--command" && next) {
            char* end = nullptr;
            a.command = std::strtol(next, &end, 10);
            if (*end || a.command < 0 || a.command > 0xFFFF) a.valid = false;
            ++i;
        } else {
            a.valid = false;
        }
    }
    return a;
}

// The window other instances find by class and title; it carries their commands to the pad.
class DeskWandFrame : public CFrameWnd {
public:
    explicit DeskWandFrame(DeskWandWindow& window) : m_window(window) {}

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case WM_COMMAND:
            m_window.Command(int(wParam));
            return 0;
        case WM_DESKWAND_RAISE:
            m_window.showNormal();
            m_window.raise();
            m_window.activateWindow();
            return 0;
        case WM_CLOSE:
            // As the window's own close box: the pad lets go, then the program ends.
            m_window.close();
            return 0;
        default:
            return CFrameWnd::WindowProc(message, wParam, lParam);
        }
    }

private:
    DeskWandWindow& m_window;
};

class DeskWandApp : public CWinApp {
public:
    DeskWandApp(int& argc, char** argv, const Arguments& arguments) : CWinApp(argc, argv), m_arguments(arguments) {}

    BOOL InitInstance() override {
        m_window = std::make_unique<DeskWandWindow>(m_arguments.sipUp);
        m_frame = std::make_unique<DeskWandFrame>(*m_window);
        if (!m_frame->Create(kClass, kTitle)) return FALSE;
        m_pMainWnd = m_frame->GetSafeHwnd();
        m_window->onClosed = [this] {
            m_frame->DestroyWindow();
            PostQuitMessage(0);
        };
        m_window->resize(m_arguments.width, m_arguments.height);
        m_window->show();
        m_window->activateWindow();
        m_window->Start();
        return TRUE;
    }

    int ExitInstance() override {
        m_window.reset();
        m_frame.reset();
        return 0;
    }

private:
    Arguments m_arguments;
    std::unique_ptr<DeskWandWindow> m_window;
    std::unique_ptr<DeskWandFrame> m_frame;
};

}  // namespace

int main(int argc, char** argv) {
    const Arguments arguments = Parse(argc, argv);
    if (!arguments.valid) {
        std::fprintf(stderr, "usage: deskwand [--screen WxH] [--sip up|down] [--command <id>]\n");
        return 2;
    }
    if (HWND running = FindWindowA(kClass, kTitle)) {
        if (arguments.command >= 0) return PostMessage(running, WM_COMMAND, WPARAM(arguments.command), 0) ? 0 : 1;
        PostMessage(running, WM_DESKWAND_RAISE, 0, 0);
        return 0;
    }
    if (arguments.command >= 0) {
        std::fprintf(stderr, "deskwand: no DeskWand is running\n");
        return 1;
    }
    QApplication qt(argc, argv);
    DeskWandApp app(argc, argv, arguments);
    return app.Run();
}
