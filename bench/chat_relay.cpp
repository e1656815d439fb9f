/*
 * Serves chat clients from a forked child with one epoll loop, while the parent keeps only the
 * port and the child's pid. Run hands ready sockets to Accept, Flush or Read; Read cuts the input
 * into packets for OnPacket, whose answers go through Queue to Flush. Connections live in one map
 * by descriptor, and the lists of attached and of gathered ones hold just descriptors, so Close
 * must clear all three.
 */
#include "chat_relay.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "bench_support.h"

namespace bench {
namespace {

struct Connection {
    int fd = -1;
    Bytes in;
    Bytes out;
    size_t outDone = 0;
    bool attached = false, waitingForRoom = false, dirty = false;
    std::string name;
};

class Relay {
public:
    Relay(int listener, bool gather) : m_listener(listener), m_gather(gather) {}
    [[noreturn]] void Run();

private:
    void Accept();
    void Read(Connection& c);
    void OnPacket(Connection& c, const PacketFrame& frame);
    void Queue(Connection& c, const uint8_t* bytes, size_t size);
    void Flush(Connection& c);
    void Close(Connection& c);
    Bytes NamedPacket(uint8_t command, const std::string& name, const uint8_t* data = nullptr, size_t size = 0);

    const int m_listener;
    const bool m_gather;  // one send per connection and epoll round, not one per packet
    int m_epoll = -1;
    std::unordered_map<int, Connection> m_connections;
    std::vector<int> m_attached;  // in the order they joined
    std::vector<int> m_dirty;     // connections with output gathered this round
    uint8_t m_scratch[256 * 1024];
};

Bytes Relay::NamedPacket(uint8_t command, const std::string& name, const uint8_t* data, size_t size) {
    Bytes payload;
    payload.reserve(1 + name.size() + size);
    payload.push_back(uint8_t(name.size()));
    payload.insert(payload.end(), name.begin(), name.end());
    if (size > 0) payload.insert(payload.end(), data, data + size);
    return MakePacketBytes(command, payload.data(), payload.size());
}

// Sent at once, or at the end of the round when gathering; what the socket cannot take waits
// for EPOLLOUT.
void Relay::Queue(Connection& c, const uint8_t* bytes, size_t size) {
    c.out.insert(c.out.end(), bytes, bytes + size);
    // EPOLLOUT is already armed and will flush these bytes too; adding them behind the older ones
    // keeps the packets in order.
    if (c.waitingForRoom) return;
    if (!m_gather) {
        Flush(c);
    } else if (!c.dirty) {
        c.dirty = true;
        m_dirty.push_back(c.fd);
    }
}

void Relay::Flush(Connection& c) {
    while (c.outDone < c.out.size()) {
        ssize_t put = ::send(c.fd, c.out.data() + c.outDone, c.out.size() - c.outDone, MSG_NOSIGNAL);
        if (put > 0) {
            c.outDone += size_t(put);
        } else if (put < 0 && errno == EINTR) {
            continue;
        } else {
            // The socket is full: ask once for EPOLLOUT and keep the rest. After any other error
            // the connection is left for Read to close, since OnPacket may be walking m_attached
            // and holding references just now.
            if (put < 0 && errno == EAGAIN && !c.waitingForRoom) {
                epoll_event event{EPOLLIN | EPOLLOUT, {}};
                event.data.fd = c.fd;
                ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, c.fd, &event);
                c.waitingForRoom = true;
            }
            return;
        }
    }
    c.out.clear();
    c.outDone = 0;
    // A socket with room is reported by every epoll_wait, so unless EPOLLOUT is taken off again
    // the loop would never sleep.
    if (c.waitingForRoom) {
        epoll_event event{EPOLLIN, {}};
        event.data.fd = c.fd;
        ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, c.fd, &event);
        c.waitingForRoom = false;
    }
}

void Relay::OnPacket(Connection& c, const PacketFrame& frame) {
    switch (frame.command) {
    case LINK_PING: {
        const uint8_t answer[3] = {LINK_PING, 0, 0};
        Queue(c, answer, sizeof answer);
        break;
    }
    case LINK_CONNECT: {
        if (c.attached) break;
        const char* text = reinterpret_cast<const char*>(frame.payload);
        size_t pluginEnd = strnlen(text, frame.length);
        // The payload holds the plugin's name and the user's, each ended by a zero. For
        // "Chat\0Ann\0", 9 bytes, pluginEnd is 4 and the user's name starts at 5 with at most 4
        // bytes to scan; a payload without a second part is ignored.
        if (pluginEnd + 1 >= frame.length) break;
        c.name.assign(text + pluginEnd + 1, strnlen(text + pluginEnd + 1, frame.length - pluginEnd - 1));
        c.attached = true;
        const uint8_t accepted[3] = {LINK_ACCEPTED, 0, 0};
        Queue(c, accepted, sizeof accepted);
        m_attached.push_back(c.fd);
        const Bytes joined = NamedPacket(CHAT_USER_JOINED, c.name);
        // The newcomer is already in m_attached, so it gets its own notice too, after the
        // acceptance; the next loop tells it who was there before. Indexing the map adds no entry,
        // because Close keeps m_attached to live connections.
        for (int fd : m_attached) Queue(m_connections[fd], joined.data(), joined.size());
        for (int fd : m_attached) {
            if (fd == c.fd) continue;
            const Bytes other = NamedPacket(CHAT_USER_JOINED, m_connections[fd].name);
            Queue(c, other.data(), other.size());
        }
        break;
    }
    case CHAT_TO_ALL: {
        if (!c.attached) break;
        const Bytes line = NamedPacket(CHAT_TO_ALL, c.name, frame.payload, frame.length);
        for (int fd : m_attached) Queue(m_connections[fd], line.data(), line.size());
        break;
    }
    default:
        break;
    }
}

void Relay::Read(Connection& c) {
    for (;;) {
        ssize_t got = ::recv(c.fd, m_scratch, sizeof m_scratch, 0);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
            Close(c);
            return;
        }
        if (got < 0) {
            if (errno == EINTR) continue;
            return;
        }
        c.in.insert(c.in.end(), m_scratch, m_scratch + got);
        size_t used = 0;
        PacketFrame frame;
        while (ParsePacketFrame(c.in.data() + used, c.in.size() - used, false, frame)) {
            OnPacket(c, frame);
            used += frame.size;
        }
        c.in.erase(c.in.begin(), c.in.begin() + long(used));
        // A buffer not filled means the socket was emptied, which saves a recv that would only say
        // EAGAIN; epoll reports whatever arrives later.
        if (size_t(got) < sizeof m_scratch) return;
    }
}

void Relay::Close(Connection& c) {
    // Copied because erasing the map entry destroys `c`, which callers must not touch afterwards.
    // Closing the only descriptor also takes the socket out of the epoll set.
    const int fd = c.fd;
    std::erase(m_attached, fd);
    std::erase(m_dirty, fd);
    ::close(fd);
    m_connections.erase(fd);
}

void Relay::Accept() {
    for (;;) {
        int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        m_connections[fd].fd = fd;
        epoll_event event{EPOLLIN, {}};
        event.data.fd = fd;
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
    }
}

void Relay::Run() {
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{EPOLLIN, {}};
    event.data.fd = m_listener;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_listener, &event);
    epoll_event events[256];
    for (;;) {
        int count = ::epoll_wait(m_epoll, events, 256, -1);
        for (int i = 0; i < count; ++i) {
            const int fd = events[i].data.fd;
            if (fd == m_listener) {
                Accept();
                continue;
            }
            auto it = m_connections.find(fd);
            if (it == m_connections.end()) continue;
            if (events[i].events & EPOLLOUT) Flush(it->second);
            // Read comes last because it may erase the connection. Hang-ups and errors go there as
            // well, so that recv reports them and the connection is closed.
            if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) Read(it->second);
        }
        std::vector<int> dirty;
        // Filled only when gathering: what a connection got from all packets of this round leaves
        // in one flush.
        dirty.swap(m_dirty);
        for (int fd : dirty) {
            auto it = m_connections.find(fd);
            if (it == m_connections.end()) continue;
            it->second.dirty = false;
            Flush(it->second);
        }
    }
}

}  // namespace

ChatRelay::~ChatRelay() { Stop(); }

bool ChatRelay::Start(const std::vector<int>& cpus, bool gather, std::string& error) {
    // Listening before the fork gives the parent the port and lets clients connect before the
    // child's loop runs.
    int listener = ListenLoopback(m_port);
    if (listener < 0) {
        error = "the relay cannot listen";
        return false;
    }
    ::fcntl(listener, F_SETFL, O_NONBLOCK);
    m_pid = ::fork();
    if (m_pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        ::close(listener);
        return false;
    }
    if (m_pid == 0) {
        if (!cpus.empty()) {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int cpu : cpus) CPU_SET(cpu, &set);
            ::sched_setaffinity(0, sizeof set, &set);
        }
        // Static to keep the 256 KiB scratch buffer off the stack. The child never leaves Run, so
        // it cannot fall back into the caller's code.
        static Relay relay(listener, gather);
        relay.Run();
    }
    ::close(listener);
    return true;
}

int ChatRelay::Stop() {
    // A kill with pid -1 would signal every process it is allowed to, so this check must come
    // first; it also makes the destructor's call after Stop harmless.
    if (m_pid <= 0) return 0;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM ? 0 : 1;
}

}  // namespace bench
