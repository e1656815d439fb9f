// The presentation program's windows as the program itself tells them, for the host's watch on a
// desktop that hides other programs' windows from us (Wayland): asked through a bridge of the
// watch's own, never one that starts the program.
#pragma once

#include <chrono>
#include <memory>

#include "presentation.h"
#include "presentation_window.h"

class ProgramPresentationWindows : public PresentationWindows {
public:
    // Find waits up to `attachLimit` for the program to be attached.
    explicit ProgramPresentationWindows(std::unique_ptr<PresentationProgram> program,
                                        std::chrono::milliseconds attachLimit = std::chrono::seconds(5));

    uint64_t Find() override;
    // Any presentation window of the program counts, as on the X desktop. A program that has gone
    // (or whose bridge gave up waiting for it) has none; a call that failed while it is still there
    // leaves the last answer.
    bool Shown(uint64_t window) override;

private:
    std::unique_ptr<PresentationProgram> m_program;
    std::chrono::milliseconds m_attachLimit;
    bool m_lastShown = false;
};
