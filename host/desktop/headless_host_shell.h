// The host's windows when there is no display: each dialog that would open is named on
// standard error.
#pragma once

#include "host_shell.h"

class HeadlessHostShell : public HostShell {
public:
    // Writes "Dialog: <caption>".
    void ShowDialog(HostDialog dialog) override;
};
