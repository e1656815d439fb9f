#include "headless_host_shell.h"

#include <unistd.h>

#include <string>

void HeadlessHostShell::ShowDialog(HostDialog dialog) {
    std::string line = std::string("Dialog: ") + DialogCaption(dialog) + "\n";
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}
