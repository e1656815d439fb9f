/*
 * Starts a program with an adjusted environment and gathers its standard error through a pipe. A
 * reader thread appends to the text under a mutex while the test polls it. The exit status stays
 * -1 until WaitForExit has reaped the child, and Signal and the destructor go by that.
 */
#include "child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "process.h"
#include "wait.h"

extern char** environ;

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // Keyed by name, so a later entry replaces the inherited one.
        env[entry.substr(0, entry.find('='))] = entry;
    }
    for (const std::string& entry : environment) {
        if (entry.find('=') == std::string::npos) env.erase(entry);
        else env[entry.substr(0, entry.find('='))] = entry;
    }
    ProgramOptions options;
    options.environment.emplace();
    for (auto& [name, entry] : env) options.environment->push_back(entry);
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());

    int pipeFds[2];
    // On failure m_pid stays -1, and WaitForExit then returns -1 at once.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
    options.standardError = pipeFds[1];
    m_pid = StartProgram(argv, options);
    ::close(pipeFds[1]);
    // The parent's write end is closed by now; otherwise the reader would never see the end of the
    // pipe.
    m_errorPipe = pipeFds[0];
    m_reader = std::thread([this] { ReadErrors(); });
}

ChildProcess::~ChildProcess() {
    if (m_pid > 0 && m_status < 0) {
        ::kill(m_pid, SIGKILL);
        WaitForExit(std::chrono::seconds(10));
    }
    if (m_reader.joinable()) m_reader.join();
    if (m_errorPipe >= 0) ::close(m_errorPipe);
}

void ChildProcess::ReadErrors() {
    char buffer[4096];
    ssize_t n;
    // An interrupted read is tried again; end of file or another error ends the loop.
    while ((n = ::read(m_errorPipe, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        std::lock_guard lock(m_mutex);
        if (n > 0) m_errors.append(buffer, size_t(n));
    }
    std::lock_guard lock(m_mutex);
    m_errorsEnded = true;
}

bool ChildProcess::WaitForError(const std::string& text, std::chrono::milliseconds timeout) {
    return WaitUntil([&] { return Errors().find(text) != std::string::npos; }, timeout);
}

std::string ChildProcess::Errors() const {
    std::lock_guard lock(m_mutex);
    return m_errors;
}

void ChildProcess::Signal(int signal) {
    // A reaped child's process id may be reused, so it is no longer signalled.
    if (m_pid > 0 && m_status < 0) ::kill(m_pid, signal);
}

int ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
    if (m_pid <= 0) return -1;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    WaitUntil([&] {
        if (m_status >= 0) return true;
        int status = 0;
        // WNOHANG keeps the poll within its timeout. A child killed by SIGKILL gives 128 + 9 =
        // 137.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return m_status >= 0;
    }, timeout);
    // What it wrote just before it ended may still be in the pipe.
    if (m_status >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The reader gets at least a second to finish, even when the deadline is nearly used up.
        WaitUntil([&] {
            std::lock_guard lock(m_mutex);
            return m_errorsEnded;
        }, std::max(left, std::chrono::milliseconds(1000)));
    }
    return m_status;
}
