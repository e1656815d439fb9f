// The chat relay a user would write by hand, as the baseline for tavolin_load: one process, one
// thread, one epoll over every connection. It speaks what the load's handhelds expect of the
// host and TavolinChat (ping answers, connect accepted, join notices, lines to all) and nothing
// else.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

class ChatRelay {
public:
    ChatRelay() = default;
    ChatRelay(const ChatRelay&) = delete;
    ChatRelay& operator=(const ChatRelay&) = delete;
    ~ChatRelay();

    // Listens on a loopback port of the system's choice and serves it in a child process on
    // `cpus` (empty: wherever the parent may run); false with a reason in `error`. Each packet is
    // sent at once, or with `gather` all a connection got in one epoll round in one send.
    bool Start(const std::vector<int>& cpus, bool gather, std::string& error);
    // SIGTERM and wait; 0 when it ended by that signal.
    int Stop();
    pid_t Pid() const { return m_pid; }
    uint16_t Port() const { return m_port; }

private:
    pid_t m_pid = -1;
    uint16_t m_port = 0;
};

}  // namespace bench
