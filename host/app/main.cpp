#include <malloc.h>

#include <memory>

#include "headless_host_shell.h"
#include "host_app.h"
#include "phone_commands.h"
#include "qt_host_shell.h"
#include "ui_application.h"
#include "ui_mode.h"

int main(int argc, char** argv) {
    // Packet blocks are allocated on one thread and freed on another; without a high trim
    // threshold the heap shrinks and regrows under large packets, faulting in fresh pages each time.
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    // Setting the trim threshold by hand freezes the mmap threshold at 128 KiB, which would make
    // every block of a large packet a fresh mmap and munmap; blocks up to the 16 MiB payload cap
    // come from the heap instead.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    // These ask the running host and end; they need no main loop of their own.
    if (IsPhoneCommand(argc, argv)) return RunPhoneCommand(argc, argv);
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
