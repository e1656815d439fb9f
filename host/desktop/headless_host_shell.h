// The host's windows when there is no display: each dialog that would open is named on
// standard error.
#pragma once

#include "host_shell.h"

class HeadlessHostShell : public HostShell {
public:
    // Writes "Dialog: <caption>".
    void ShowDialog(HostDialog dialog) override;
    // Writes "Dialog: Open: <initial file>" and answers with the next line of the file that
    // TAVOLIN_HEADLESS_ANSWERS names: paths separated by '|'; an empty line or none is Cancel.
    std::vector<std::string> OpenFiles(const std::string& initialFile) override;

    // Writes the question as a message box's line, and how to answer it from a terminal; the
    // peer then waits for `tavolinpc --approve` or its time limit.
    void AskApproval(const PeerApproval::Question& question) override;

private:
    size_t m_answersTaken = 0;
};
