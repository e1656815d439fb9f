// deskwand: the handheld's touch pad and keyboard for the PC, as a program of its own.
//   deskwand [--screen WxH] [--sip up|down] [--command <id>]
// One runs per user: a second start brings the first to the front (or hands it the command) and ends.
#include <cstdio>

#include "deskwand_window.h"
#include "ui_application.h"
#include "win_app.h"

int main(int argc, char** argv) {
    HandheldCommandLine line;
    std::string error;
    if (!ParseHandheldCommandLine(argc, argv, &line, &error)) {
        std::fprintf(stderr, "deskwand: %s\n", error.c_str());
        return 2;
    }
    HandheldInstance instance("DeskWand", "DeskWand");
    if (std::optional<int> status = instance.Claim(line)) return *status;

    std::unique_ptr<QCoreApplication> qt = CreateUiApplication(argc, argv, true);
    CWinApp app(argc, argv);
    DeskWandWindow window(line.inputPanelUp.value_or(false));
    DeskWandFrame frame(window);
    if (!frame.Create("DeskWand", "DeskWand", line.screen)) return 1;
    app.m_pMainWnd = frame.GetSafeHwnd();
    window.Start();
    return app.Run();
}
