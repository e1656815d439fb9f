#include <memory>
#include <string>

#include "approve_command.h"
#include "headless_host_shell.h"
#include "heap_settings.h"
#include "host_app.h"
#include "qt_host_shell.h"
#include "ui_application.h"
#include "ui_mode.h"

int main(int argc, char** argv) {
    UseHostHeapSettings();
    // Answers a running host's question and ends, without windows of its own.
    if (argc >= 2 && std::string(argv[1]) == "--approve") return RunApproveCommand(argc >= 3 ? argv[2] : "");
    // The application object comes first: the framework's main loop runs on it.
    const bool windows = ChooseUiMode() == UiMode::Qt;
    std::unique_ptr<QCoreApplication> ui = CreateUiApplication(argc, argv, windows);
    std::unique_ptr<HostShell> shell;
    if (windows) shell = std::make_unique<QtHostShell>();
    else shell = std::make_unique<HeadlessHostShell>();
    CHostApp app(argc, argv, std::move(shell));
    return app.Run();
}
