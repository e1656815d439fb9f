// A real program started for a test, with its own environment and its standard error captured.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ChildProcess {
public:
    // Starts `program` with `arguments`; `environment` entries ("NAME=value") are added to or
    // replace the test's own, and one that is only a name ("NAME") takes that variable away.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment);
    ~ChildProcess();  // kills the child if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool WaitForError(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    std::string Errors() const;
    void Signal(int signal);
    // The exit status as the shell shows it (128 + signal for a killed child), or -1 on time-out.
    // Once it has ended, Errors() holds all it wrote (unless a child of its own keeps the pipe open).
    int WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    pid_t Pid() const { return m_pid; }

private:
    void ReadErrors();

    pid_t m_pid = -1;
    int m_errorPipe = -1;
    int m_status = -1;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::string m_errors;
    bool m_errorsEnded = false;  // the pipe reached its end
};
