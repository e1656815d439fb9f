/*
 * Tells the host's watch about presentation windows by asking the program itself. Find attaches to
 * the program and picks the first shown presentation window; Shown then asks for the list again on
 * each call. Both record the outcome in m_lastShown, which Shown falls back on when a call fails.
 */
#include "program_presentation_windows.h"

#include <algorithm>
#include <thread>

namespace {

bool IsShownPresentation(const ProgramWindow& window) { return window.shown && window.presentation; }

}  // namespace

ProgramPresentationWindows::ProgramPresentationWindows(std::unique_ptr<PresentationProgram> program,
                                                       std::chrono::milliseconds attachLimit)
    : m_program(std::move(program)), m_attachLimit(attachLimit) {}

uint64_t ProgramPresentationWindows::Find() {
    // The host started with the program: it is running, but may take a moment to be attached.
    const auto deadline = std::chrono::steady_clock::now() + m_attachLimit;
    try {
        // The limit is checked after a failed try, so even a limit of zero makes one attempt. The
        // caller is blocked meanwhile.
        while (!m_program->Connect(false)) {
            if (std::chrono::steady_clock::now() >= deadline) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const std::vector<ProgramWindow> windows = m_program->Windows();
        auto shown = std::find_if(windows.begin(), windows.end(), IsShownPresentation);
        m_lastShown = shown != windows.end();
        return m_lastShown ? shown->id : 0;
    } catch (const PresentationError&) {
        return 0;
    }
}

bool ProgramPresentationWindows::Shown(uint64_t) {
    try {
        const std::vector<ProgramWindow> windows = m_program->Windows();
        m_lastShown = std::any_of(windows.begin(), windows.end(), IsShownPresentation);
        return m_lastShown;
    } catch (const PresentationError&) {
        // One failed call must not look like a closed presentation, so the answer drops to false
        // only once the program is gone.
        if (!m_program->Alive()) m_lastShown = false;
        return m_lastShown;
    }
}
