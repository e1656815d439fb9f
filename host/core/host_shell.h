// The host's windows as the main frame asks for them; host/desktop shows them.
#pragma once

#include <string>
#include <vector>

enum class HostDialog { Main, Ready, AddPort };

class HostShell {
public:
    virtual ~HostShell() = default;
    virtual void ShowDialog(HostDialog dialog) = 0;
    // The Open dialog for Palm files, several at once; the files in the dialog's order, none
    // for Cancel. `initialFile` is offered when not empty.
    virtual std::vector<std::string> OpenFiles(const std::string& initialFile) = 0;
};

const char* DialogCaption(HostDialog dialog);
