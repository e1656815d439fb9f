// The host's windows as the main frame asks for them; host/desktop shows them.
#pragma once

enum class HostDialog { Main, Ready, AddPort };

class HostShell {
public:
    virtual ~HostShell() = default;
    virtual void ShowDialog(HostDialog dialog) = 0;
};

const char* DialogCaption(HostDialog dialog);
