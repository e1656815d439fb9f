// A pids control group of the test's own: a process moved into it can be kept from starting one
// more thread, as a task limit on a crowded machine would keep it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class TaskLimit {
public:
    // Makes the group; not Available() where no pids controller can be written to.
    TaskLimit();
    // Hands every process held back to the root group and removes the group.
    ~TaskLimit();
    TaskLimit(const TaskLimit&) = delete;
    TaskLimit& operator=(const TaskLimit&) = delete;

    bool Available() const { return !m_group.empty(); }
    // Moves the process, with all its threads, into the group.
    bool Hold(pid_t pid);
    // No task more than the group has now: the next thread or process fails to start.
    bool Freeze();
    bool Release();

private:
    std::string m_root;   // the controller's root group
    std::string m_group;  // ours, below it
    std::vector<pid_t> m_held;
};
