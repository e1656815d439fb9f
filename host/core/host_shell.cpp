#include "host_shell.h"

#include <unistd.h>

#include <string>

const char* DialogCaption(HostDialog dialog) {
    switch (dialog) {
    case HostDialog::Main:
        return "TavolinPC";
    case HostDialog::Ready:
        return "View Slide Show on Palm";
    case HostDialog::AddPort:
        return "Add Port...";
    }
    return "";
}

void HeadlessHostShell::ShowDialog(HostDialog dialog) {
    std::string line = std::string("Dialog: ") + DialogCaption(dialog) + "\n";
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}
