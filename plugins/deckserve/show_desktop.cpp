/*
 * Answers questions about desktop windows, and activates them, over an X connection opened on
 * first use. Every call fetches the connection through Display, which drops a lost one and tries
 * again; without one, queries give empty or zero results and activation does nothing.
 */
#include "show_desktop.h"

#include <chrono>

#include "x_windows.h"

namespace {

class XShowDesktop : public ShowDesktop {
public:
    WindowId FrontWindow() override {
        XWindows* x = Display();
        return x ? x->FrontWindow() : 0;
    }

    std::vector<WindowId> Windows() override {
        XWindows* x = Display();
        return x ? x->ManagedWindows() : std::vector<WindowId>{};
    }

    WindowFacts Facts(WindowId window) override {
        WindowFacts facts;
        if (XWindows* x = Display()) {
            facts.title = x->Title(window);
            x->ClassHint(window, facts.instanceName, facts.className);
        }
        return facts;
    }

    bool Geometry(WindowId window, ScreenRect& rect) override {
        XWindows* x = Display();
        XWindowRect r;
        // On failure the caller's rectangle is left as it was.
        if (!x || !x->Geometry(window, r)) return false;
        rect = {r.x, r.y, r.width, r.height};
        return true;
    }

    ScreenRect Screen() override {
        XWindows* x = Display();
        if (!x) return {};
        const XWindowRect r = x->ScreenRect();
        return {r.x, r.y, r.width, r.height};
    }

    void Activate(WindowId window) override {
        if (XWindows* x = Display()) x->Activate(window);
    }

private:
    // Opened on demand, so a display that comes later (or comes back) is found; tried at most
    // once a second while there is none.
    XWindows* Display() {
        // This may destroy the connection, so a pointer from an earlier Display call must not be
        // kept.
        if (m_windows && !m_windows->Serve()) m_windows.reset();
        const auto now = std::chrono::steady_clock::now();
        if (!m_windows && now >= m_nextTry) {
            m_windows = XWindows::Open(nullptr);
            // The wait runs from the last attempt, even a successful one: a connection opened at
            // 10.0 s and lost at 10.4 s is not reopened before 11.0 s.
            m_nextTry = now + std::chrono::seconds(1);
        }
        return m_windows.get();
    }

    std::unique_ptr<XWindows> m_windows;
    std::chrono::steady_clock::time_point m_nextTry{};
};

}  // namespace

std::unique_ptr<ShowDesktop> CreateXShowDesktop() { return std::make_unique<XShowDesktop>(); }
