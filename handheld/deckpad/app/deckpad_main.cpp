// DeckPad: a handheld's slide-show remote for the host's slide-show plugin.
#include <cstdio>

#include "deckpad_window.h"
#include "display_colours.h"
#include "handheld_root.h"
#include "ui_application.h"
#include "win_app.h"

int main(int argc, char** argv) {
    HandheldCommandLine line;
    std::string error;
    if (!ParseHandheldCommandLine(argc, argv, &line, &error)) {
        std::fprintf(stderr, "deckpad: %s\n", error.c_str());
        return 2;
    }
    HandheldInstance instance("DeckPad", "DeckPad");
    // A status here ends the program before any Qt object or window exists.
    if (std::optional<int> status = instance.Claim(line)) return *status;

    std::unique_ptr<QCoreApplication> qt = CreateUiApplication(argc, argv, true);
    CWinApp app(argc, argv);
    const int colours = DisplayColorCount();
    // More than 4 colours, or the answer -1, counts as a colour display; 2 or 4 does not.
    DeckPadWindow window(LoadSettings(), HandheldRootFolder(), colours > 4 || colours == -1,
                         line.inputPanelUp.value_or(false));
    // Declared after the window it is given, so the frame is destroyed first.
    DeckPadFrame frame(window);
    if (!frame.Create(line.screen)) return 1;
    app.m_pMainWnd = frame.GetSafeHwnd();
    window.Start();
    return app.Run();
}
