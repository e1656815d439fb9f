// The host's windows as the main frame asks for them; host/desktop shows them.
#pragma once

#include <string>
#include <vector>

class CMainFrame;

enum class HostDialog { Main, Ready, AddPort, Plugins, About, PairPhone, PairedPhones };

class HostShell {
public:
    virtual ~HostShell() = default;
    // The frame's window exists: the tray icon and the dialogs that live with the frame.
    virtual void Attach(CMainFrame&) {}
    // The host is closing: every window goes before the users and plugins do.
    virtual void Detach() {}
    virtual void ShowDialog(HostDialog dialog) = 0;
    // The Open dialog for Palm files, several at once; the files in the dialog's order, none
    // for Cancel. `initialFile` is offered when not empty.
    virtual std::vector<std::string> OpenFiles(const std::string& initialFile) = 0;
    // Ends an open file dialog as Cancel before the host closes; true when one was open, and
    // the shell then closes the main window again once the dialog has returned its answer.
    virtual bool CancelForClose() { return false; }
    // The port list's rows or the plugin table changed.
    virtual void PortsChanged() {}
    virtual void PluginsChanged() {}
};

const char* DialogCaption(HostDialog dialog);
