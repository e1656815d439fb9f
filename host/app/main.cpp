#include <memory>
#include <string>

#include "approve_command.h"
#include "headless_host_shell.h"
#include "heap_settings.h"
#include "host_app.h"
#include "phone_commands.h"
#include "qt_host_shell.h"
#include "ui_application.h"
#include "ui_mode.h"

int main(int argc, char** argv) {
    UseHostHeapSettings();
    // These ask the running host and end; they need no main loop of their own.
    if (IsPhoneCommand(argc, argv)) return RunPhoneCommand(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "--approve") return RunApproveCommand(argc >= 3 ? argv[2] : "");
    // The application object comes first: the framework's main loop runs on it.
    const bool windows = ChooseUiMode() == UiMode::Qt;
    std::unique_ptr<QCoreApplication> ui = CreateUiApplication(argc, argv, windows);
    std::unique_ptr<HostShell> shell;
    std::unique_ptr<PairingConfirmation> confirmation;
    QtHostShell* qtShell = nullptr;
    if (windows) {
        auto qt = std::make_unique<QtHostShell>();
        qtShell = qt.get();
        shell = std::move(qt);
        confirmation = std::make_unique<CQtPairingConfirmation>();
    } else {
        shell = std::make_unique<HeadlessHostShell>();
        confirmation = std::make_unique<CHeadlessPairingConfirmation>();
    }
    CHostApp app(argc, argv, std::move(shell), std::move(confirmation));
    if (qtShell) qtShell->SetWebLink(&app.WebLink());
    return app.Run();
}
