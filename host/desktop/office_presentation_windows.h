// LibreOffice Impress's windows on the X desktop, for the host's watch: the host started with
// Impress closes when the user closes Impress.
#pragma once

#include <memory>
#include <string>

#include "presentation_window.h"

class XWindows;

class OfficePresentationWindows : public PresentationWindows {
public:
    // `displayName` empty: the display DISPLAY names. The display is opened at the first Find.
    explicit OfficePresentationWindows(std::string displayName = {});
    ~OfficePresentationWindows() override;

    uint64_t Find() override;
    // Impress has a window for each open document and one for its show: the watch goes on while
    // any of them shows, so closing one of two decks does not close the host.
    bool Shown(uint64_t window) override;

private:
    bool IsShownPresentationWindow(unsigned long window);

    std::string m_displayName;
    std::unique_ptr<XWindows> m_windows;
};
