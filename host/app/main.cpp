#include <malloc.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "headless_host_shell.h"
#include "host_app.h"
#include "qt_host_shell.h"

namespace {
bool UseQtShell() {
    const char* ui = std::getenv("TAVOLIN_UI");
    if (ui && std::string(ui) == "headless") return false;
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM");
}
}  // namespace

int main(int argc, char** argv) {
    // Packet blocks are allocated on one thread and freed on another; without a high trim
    // threshold the heap shrinks and regrows under large packets, faulting in fresh pages each time.
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    // Setting the trim threshold by hand freezes the mmap threshold at 128 KiB, which would make
    // every block of a large packet a fresh mmap and munmap; blocks up to the 16 MiB payload cap
    // come from the heap instead.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    // The application object comes first: the framework's main loop runs on it.
    const bool windows = UseQtShell();
    std::unique_ptr<QApplication> qt = windows ? std::make_unique<QApplication>(argc, argv) : nullptr;
    std::unique_ptr<HostShell> shell;
    if (windows) shell = std::make_unique<QtHostShell>();
    else shell = std::make_unique<HeadlessHostShell>();
    CHostApp app(argc, argv, std::move(shell));
    return app.Run();
}
