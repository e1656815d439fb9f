/*
 * Looks through the managed X windows for one that is not withdrawn and whose title and class hint
 * IsOfficePresentationWindow accepts. Find opens the display and keeps the connection for later
 * calls; Shown relies on it and answers false until a Find has opened it.
 */
#include "office_presentation_windows.h"

#include "office_windows.h"
#include "x_windows.h"

OfficePresentationWindows::OfficePresentationWindows(std::string displayName) : m_displayName(std::move(displayName)) {}

OfficePresentationWindows::~OfficePresentationWindows() = default;

bool OfficePresentationWindows::IsShownPresentationWindow(XWindowId window) {
    if (m_windows->State(window) == XWindowState::Withdrawn) return false;
    WindowFacts facts;
    facts.title = m_windows->Title(window);
    m_windows->ClassHint(window, facts.instanceName, facts.className);
    return IsOfficePresentationWindow(facts);
}

uint64_t OfficePresentationWindows::Find() {
    // Without a display there is no presentation program to follow.
    if (!m_windows) m_windows = XWindows::Open(m_displayName.empty() ? nullptr : m_displayName.c_str());
    // A failed open leaves m_windows null, so the next Find tries again.
    if (!m_windows) return 0;
    for (XWindowId window : m_windows->ManagedWindows()) {
        if (IsShownPresentationWindow(window)) return window;
    }
    return 0;
}

bool OfficePresentationWindows::Shown(uint64_t window) {
    if (!m_windows) return false;
    // The known window is tested first, which spares the scan while it still shows.
    if (IsShownPresentationWindow(window)) return true;
    for (XWindowId other : m_windows->ManagedWindows()) {
        if (IsShownPresentationWindow(other)) return true;
    }
    return false;
}
