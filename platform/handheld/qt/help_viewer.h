// The help viewer: a help page shipped in the program's help folder, opened with the desktop's
// opener.
#pragma once

#include <string>
#include <vector>

class HelpViewer {
public:
    // `helpFolder`: where the pages are (default: help/ beside the program); `opener`: the
    // program and first arguments that open a URL (default: xdg-open).
    explicit HelpViewer(std::string helpFolder = DefaultHelpFolder(), std::vector<std::string> opener = {"xdg-open"});

    // `topic`: a page and an optional anchor, "SlideShowHelp.htm#ss_help". Opens it when a window
    // can be shown and the opener starts; otherwise says on standard error where the page is.
    // False when the page is not there or nothing was opened.
    bool Open(const std::string& topic) const;

    static std::string DefaultHelpFolder();

private:
    std::string m_folder;
    std::vector<std::string> m_opener;
};
