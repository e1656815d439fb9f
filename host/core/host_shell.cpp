/*
 * Gives each of the host's dialogs its fixed caption.
 */
#include "host_shell.h"

const char* DialogCaption(HostDialog dialog) {
    switch (dialog) {
    case HostDialog::Main:
        return "TavolinPC";
    case HostDialog::Ready:
        return "View Slide Show on Palm";
    case HostDialog::AddPort:
        return "Add Port...";
    case HostDialog::Plugins:
        return "Installed Plugins";
    case HostDialog::About:
        return "About TavolinPC";
    case HostDialog::PairPhone:
        return "Pair a Phone";
    case HostDialog::PairedPhones:
        return "Paired Phones";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "";
}
