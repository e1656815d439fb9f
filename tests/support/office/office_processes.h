// The office's processes as tests and benchmarks see them: found by the private profile a run gave
// the office, ended before anything they inherited from goes, and a profile that starts quietly.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// A process's command line, its words ended by NULs; empty once it has gone (it may go while it
// is read).
std::string CommandLine(pid_t pid);

// Processes on `profile`: the office itself (soffice.bin), or with `launchers` also the programs
// that start it and would start it again when it dies.
std::vector<pid_t> OfficeProcesses(const std::string& profile, bool launchers = false);

// The offices (soffice.bin) whose environment holds `entry` ("NAME=value"): offices on the user's
// own profile, which their command lines do not name, told apart by a variable the test gave them.
std::vector<pid_t> OfficeProcessesWith(const std::string& entry);

// Kills the processes on `profile` until none is left (launchers, when asked, so that none starts
// the office again); false if some are still there after ten seconds.
bool EndOffice(const std::string& profile, bool launchers = false);

// Kills the office on `profile` as a crash would and waits until the killed processes are gone,
// so that a deck opened next starts no office of its own beside them (an office started again
// meanwhile stays); false if some are still there after `timeout`.
bool KillOffice(const std::string& profile, std::chrono::milliseconds timeout);

// Ends the office on a profile when it goes: declared before a host's process record, the office
// (which inherits the host's standard error, read by the record to its end) goes first.
struct OfficeGuard {
    std::string profile;
    bool launchers = false;
    ~OfficeGuard() { EndOffice(profile, launchers); }
};

// Makes `folder` an office profile that shows no first-start tips, which would take the front
// from the deck.
void WriteQuietProfile(const std::string& folder);
