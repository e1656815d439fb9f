// The host's windows as the main frame asks for them; host/desktop shows them.
#pragma once

#include <string>
#include <vector>

#include "peer_approval.h"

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
    // A peer from the network waits for the user's yes; the answer goes to
    // CMainFrame::AnswerApproval. A shell that cannot ask leaves the peer to its time limit.
    virtual void AskApproval(const PeerApproval::Question&) {}
    // The question is over without an answer here: the peer went, its wait ended, or it was
    // answered from elsewhere.
    virtual void WithdrawApproval(uint64_t) {}
    // The list of approved peers, or what the listeners listen on, changed.
    virtual void ApprovalsChanged() {}
    virtual void NetworkChanged() {}
};

const char* DialogCaption(HostDialog dialog);
