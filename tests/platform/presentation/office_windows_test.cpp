#include "office_windows.h"

#include <gtest/gtest.h>

namespace {

TEST(OfficeWindowRole, TellsTheOfficesWindowsAndItsShowByTitleAndClass) {
    struct Case {
        WindowFacts window;
        WindowRole role;
    };
    // Titles and classes as LibreOffice 7.4 names its windows with the gtk3 and the X11 front ends.
    const Case cases[] = {
        {{"deck.odp - LibreOffice Impress", "libreoffice", "libreoffice-impress"}, WindowRole::Program},
        {{"deck.pptx - LibreOffice Impress", "soffice", "Soffice"}, WindowRole::Program},
        {{"LibreOffice 7.4", "soffice", "Soffice"}, WindowRole::Program},
        {{"Untitled 1 - LibreOffice Writer", "libreoffice", "libreoffice-writer"}, WindowRole::Program},
        {{"deck.odp - LibreOffice Impress", "", ""}, WindowRole::Program},
        {{"Presenting: deck", "soffice", "Soffice"}, WindowRole::Show},
        {{"Presenting: deck", "libreoffice", "libreoffice-impress"}, WindowRole::Show},
        // Another program's window is not the show for its title alone.
        {{"Presenting: deck", "firefox", "Firefox"}, WindowRole::Other},
        {{"Presenting: deck", "", ""}, WindowRole::Other},
        {{"deck.odp - LibreOffice Impress notes.txt - Editor", "gedit", "Gedit"}, WindowRole::Other},
        {{"JWM", "", ""}, WindowRole::Other},
        {{"", "", ""}, WindowRole::Other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OfficeWindowRole(c.window), c.role) << c.window.title << " / " << c.window.className;
    }
}

}  // namespace
