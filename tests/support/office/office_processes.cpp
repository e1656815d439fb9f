/*
 * Finds office processes by reading the command line and environment of what is listed in /proc,
 * and kills them by the ids found. Nothing is remembered between calls: each wait lists the
 * processes afresh, so those started meanwhile are seen too. It also writes the settings file of a
 * fresh profile.
 */
#include "office_processes.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "wait.h"

namespace fs = std::filesystem;

namespace {

// One of a process's files in /proc, whole; empty once the process has gone.
std::string ProcessFile(pid_t pid, const char* name) {
    std::string text;
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    // Files in /proc report no size, so the text is read in chunks until read returns 0 or fails.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    ::close(fd);
    return text;
}

}  // namespace

std::string CommandLine(pid_t pid) { return ProcessFile(pid, "cmdline"); }

std::vector<pid_t> OfficeProcesses(const std::string& profile, bool launchers) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const pid_t pid = std::atoi(entry.path().filename().c_str());
        // Names that are not numbers, such as "self", become 0 here. This process is skipped
        // because its own arguments could name the profile.
        if (pid <= 0 || pid == ::getpid()) continue;
        const std::string line = CommandLine(pid);
        // The profile is matched anywhere in the command line, so it must not be empty: every line
        // would contain it.
        if (line.find(profile) == std::string::npos) continue;
        // The first word, up to the first NUL, is the program; a launcher's differs from
        // soffice.bin.
        if (launchers || line.substr(0, line.find('\0')).ends_with("soffice.bin")) found.push_back(pid);
    }
    return found;
}

std::vector<pid_t> OfficeProcessesWith(const std::string& entry) {
    std::vector<pid_t> found;
    for (const auto& process : fs::directory_iterator("/proc")) {
        const pid_t pid = std::atoi(process.path().filename().c_str());
        if (pid <= 0 || pid == ::getpid()) continue;
        const std::string line = CommandLine(pid);
        if (!line.substr(0, line.find('\0')).ends_with("soffice.bin")) continue;
        // The first variable has no NUL before it, so one is added. With NULs on both ends, "A=1"
        // matches neither "BA=1" nor "A=12".
        const std::string environment = '\0' + ProcessFile(pid, "environ");
        if (environment.find('\0' + entry + '\0') != std::string::npos) found.push_back(pid);
    }
    return found;
}

bool EndOffice(const std::string& profile, bool launchers) {
    return WaitUntil([&] {
        // Listing and killing are repeated on each poll, which also catches an office that a
        // launcher started after the previous round.
        for (pid_t pid : OfficeProcesses(profile, launchers)) ::kill(pid, SIGKILL);
        return OfficeProcesses(profile, launchers).empty();
    }, std::chrono::seconds(10));
}

bool KillOffice(const std::string& profile, std::chrono::milliseconds timeout) {
    const std::vector<pid_t> killed = OfficeProcesses(profile);
    for (pid_t pid : killed) ::kill(pid, SIGKILL);
    return WaitUntil([&] {
        const std::vector<pid_t> now = OfficeProcesses(profile);
        // Only the ids killed above count. A killed process that its parent has not reaped yet has
        // an empty command line and so counts as gone.
        return std::none_of(killed.begin(), killed.end(),
                            [&](pid_t pid) { return std::find(now.begin(), now.end(), pid) != now.end(); });
    }, timeout);
}

void WriteQuietProfile(const std::string& folder) {
    fs::create_directories(folder + "/user");
    std::ofstream(folder + "/user/registrymodifications.xcu")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
           "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
           "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"ShowTipOfTheDay\" "
           "oor:op=\"fuse\"><value>false</value></prop></item>\n"
           "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"FirstRun\" "
           "oor:op=\"fuse\"><value>false</value></prop></item>\n"
           "</oor:items>\n";
}
