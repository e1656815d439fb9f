#include "task_limit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "wait.h"

namespace {
std::atomic<int> g_groups{0};

bool WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    out.flush();
    return bool(out);
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The pids controller's root group: its own hierarchy (cgroup v1), or the unified one with
// pids handed down to the groups below it.
std::string PidsRoot() {
    const std::string v1 = "/sys/fs/cgroup/pids";
    if (::access((v1 + "/cgroup.procs").c_str(), W_OK) == 0) return v1;
    const std::string v2 = "/sys/fs/cgroup";
    if (ReadText(v2 + "/cgroup.controllers").find("pids") == std::string::npos) return {};
    if (ReadText(v2 + "/cgroup.subtree_control").find("pids") == std::string::npos &&
        !WriteText(v2 + "/cgroup.subtree_control", "+pids"))
        return {};
    return v2;
}
}  // namespace

TaskLimit::TaskLimit() : m_root(PidsRoot()) {
    if (m_root.empty()) return;
    const std::string group =
        m_root + "/tavolin-test-" + std::to_string(::getpid()) + "-" + std::to_string(g_groups++);
    if (::mkdir(group.c_str(), 0755) == 0) m_group = group;
}

TaskLimit::~TaskLimit() {
    if (!Available()) return;
    Release();
    for (pid_t pid : m_held) WriteText(m_root + "/cgroup.procs", std::to_string(pid));
    // A process that has just ended may still count in the group for a moment.
    WaitUntil([&] { return ::rmdir(m_group.c_str()) == 0; });
}

bool TaskLimit::Hold(pid_t pid) {
    if (!Available() || !WriteText(m_group + "/cgroup.procs", std::to_string(pid))) return false;
    m_held.push_back(pid);
    return true;
}

bool TaskLimit::Freeze() {
    if (!Available()) return false;
    std::string current = ReadText(m_group + "/pids.current");
    return !current.empty() && WriteText(m_group + "/pids.max", current);
}

bool TaskLimit::Release() { return Available() && WriteText(m_group + "/pids.max", "max"); }
