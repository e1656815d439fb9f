// Started by the process tests: reads its standard input to the end, then says on standard output
// what it was given (pid, session, blocked and ignored signals, open descriptors) and waits for a
// signal to end it.
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <string>

namespace {

// The hexadecimal mask of a "SigBlk:"-style line of /proc/self/status.
std::string StatusField(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name + ":", 0) == 0) return line.substr(line.find_first_not_of(" \t", name.size() + 1));
    }
    return "?";
}

std::string OpenDescriptors() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return "?";
    std::set<int> fds;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') fds.insert(std::atoi(entry->d_name));
    }
    fds.erase(::dirfd(dir));
    ::closedir(dir);
    std::string list;
    for (int fd : fds) list += (list.empty() ? "" : ",") + std::to_string(fd);
    return list;
}

}  // namespace

int main() {
    char buffer[256];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    std::cout << "pid=" << ::getpid() << " sid=" << ::getsid(0) << " blocked=" << StatusField("SigBlk")
              << " ignored=" << StatusField("SigIgn") << " fds=" << OpenDescriptors() << std::endl;
    for (;;) ::pause();
}
