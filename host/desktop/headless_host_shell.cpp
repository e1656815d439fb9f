/*
 * Stands in for dialogs by writing their captions to standard error and taking file choices from a
 * prepared answer file.
 */
#include "headless_host_shell.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {
void WriteLine(const std::string& line) { [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.data(), line.size()); }
}  // namespace

std::vector<std::string> HeadlessHostShell::OpenFiles(const std::string& initialFile) {
    WriteLine("Dialog: Open: " + initialFile + "\n");
    const char* answers = std::getenv("TAVOLIN_HEADLESS_ANSWERS");
    if (!answers) return {};
    std::ifstream in(answers);
    std::string line;
    // The file is reopened on each call, so lines already used are read past: with two answers
    // taken, the loop reads three lines and keeps the third. Running out counts as Cancel and
    // leaves the count alone.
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
