/*
 * Replaces the host's windows with text for a run without a display. Each dialog becomes a line on
 * standard error, and OpenFiles takes its choice from a prepared file. AskApproval ignores what
 * the message box returns and prints a command that gives the answer instead.
 */
#include "headless_host_shell.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "plugin_table.h"

namespace {
void WriteLine(const std::string& line) { [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.data(), line.size()); }

// A word the shell passes on as it is, or the text in single quotes.
std::string ShellWord(const std::string& text) {
    if (text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789@._-+") == std::string::npos)
        return text;
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes, so it ends the quoting, adds an escaped
    // quote and starts again: it's becomes 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}
}  // namespace

void HeadlessHostShell::AskApproval(const PeerApproval::Question& question) {
    HeadlessMessageBoxA(nullptr, ApprovalQuestionText(question.peer).c_str(), HOST_MESSAGE_TITLE, MB_YESNO | MB_ICONQUESTION);
    WriteLine("TavolinPC: to allow it, run: tavolinpc --approve " + ShellWord(question.peer.Label()) + "\n");
}

std::vector<std::string> HeadlessHostShell::OpenFiles(const std::string& initialFile) {
    WriteLine("Dialog: Open: " + initialFile + "\n");
    const char* answers = std::getenv("TAVOLIN_HEADLESS_ANSWERS");
    if (!answers) return {};
    std::ifstream in(answers);
    std::string line;
    // The file is opened afresh on each call, so used lines are read past: with two taken, the
    // third is kept.
    for (size_t i = 0; i <= m_answersTaken; ++i) {
        if (!std::getline(in, line)) return {};
    }
    ++m_answersTaken;
    std::vector<std::string> files;
    std::istringstream split(line);
    for (std::string file; std::getline(split, file, '|');) {
        if (!file.empty()) files.push_back(file);
    }
    return files;
}

void HeadlessHostShell::ShowDialog(HostDialog dialog) { WriteLine(std::string("Dialog: ") + DialogCaption(dialog) + "\n"); }
