#include "window_questions.h"

#include <algorithm>

namespace {

class DesktopWindowQuestions : public WindowQuestions {
public:
    DesktopWindowQuestions(ShowDesktop& desktop, PresentationProgram& program) : m_desktop(desktop), m_program(program) {}

    WindowRole FrontRole() override {
        const ShowDesktop::WindowId front = m_desktop.FrontWindow();
        return front ? m_program.RoleOfWindow(m_desktop.Facts(front)) : WindowRole::Other;
    }

    void BringShowToFront() override {
        if (const ShowDesktop::WindowId show = FindShowWindow()) m_desktop.Activate(show);
    }

    bool ShowGeometry(ScreenRect& rect) override {
        const ShowDesktop::WindowId show = FindShowWindow();
        return show && m_desktop.Geometry(show, rect);
    }

private:
    ShowDesktop::WindowId FindShowWindow() {
        for (ShowDesktop::WindowId window : m_desktop.Windows())
            if (m_program.RoleOfWindow(m_desktop.Facts(window)) == WindowRole::Show) return window;
        return 0;
    }

    ShowDesktop& m_desktop;
    PresentationProgram& m_program;
};

class ProgramWindowQuestions : public WindowQuestions {
public:
    explicit ProgramWindowQuestions(PresentationProgram& program) : m_program(program) {}

    // A program that cannot be asked has no window in front.
    WindowRole FrontRole() override {
        try {
            if (std::optional<ProgramWindow> active = m_program.ActiveWindow()) return active->role;
        } catch (const PresentationError&) {
        }
        return WindowRole::Other;
    }

    void BringShowToFront() override {
        try {
            const std::vector<ProgramWindow> windows = m_program.Windows();
            auto show = std::find_if(windows.begin(), windows.end(),
                                     [](const ProgramWindow& w) { return w.role == WindowRole::Show && w.shown; });
            if (show != windows.end()) m_program.RaiseWindow(show->id);
        } catch (const PresentationError&) {
        }
    }

    // The program does not know where the desktop has put its windows.
    bool ShowGeometry(ScreenRect&) override { return false; }

private:
    PresentationProgram& m_program;
};

}  // namespace

std::unique_ptr<WindowQuestions> CreateDesktopWindowQuestions(ShowDesktop& desktop, PresentationProgram& program) {
    return std::make_unique<DesktopWindowQuestions>(desktop, program);
}

std::unique_ptr<WindowQuestions> CreateProgramWindowQuestions(PresentationProgram& program) {
    return std::make_unique<ProgramWindowQuestions>(program);
}
