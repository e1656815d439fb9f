// tavolin_load: many handhelds at once on a real host, all chatting through TavolinChat.
//
// For each user count N (default 100, then 1000), a host of its own is started and N TCP
// handhelds connect, attach to TavolinChat as u0..u<N-1>, and then each sends K lines
// "u<i>-l<j>" to all. Every user must see exactly the join notices of all N users (itself first,
// then the others in the order they joined) and exactly the N*K lines, each (sender, line) pair
// once and in each sender's order, and nothing else. Reports the time, lines delivered per second,
// the host's memory and threads, and how many threads each user costs the host. Exits 1 on any
// mismatch, time-out or host misbehaviour.
//
// The same load then runs against a chat relay written by hand (chat_relay.h), the baseline, and
// the two rates are set side by side. `--server-cpus` pins the host and the relay, not this program.
//
// One thread drives every socket with epoll; the server's figures come from /proc/<pid>/status,
// sampled every 20 ms by a second thread.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sched.h>
#include <unistd.h>
#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string_view>

#include "bench_support.h"
#include "chat_relay.h"

using namespace bench;
using namespace std::chrono_literals;

namespace {

// Options of one program run, filled in by main and read by each Load through a reference, so the
// object must outlive every Load built on it.
struct Config {
    std::vector<long> userCounts{100, 1000};
    std::vector<long> lines{20, 2};  // per user count; the last one goes on for the rest
    // Must be at least 1: with 0, Run would open no connection and then wait for an answer until
    // the deadline. main raises smaller values to 1.
    long window = 4;  // connections or connect packets not yet answered, at most
    long lineTimeoutS = 120;
    // Applies to the connecting phase only. With 0 and 1000 users the limit is 30 s + 1000 * 20 ms
    // = 50 s.
    long connectTimeoutS = 0;  // 0: 30 s and 20 ms per user
    std::vector<int> serverCpus;  // where the host and the relay run; empty: anywhere
};

// One simulated handheld: its socket, the bytes on their way in and out, and what it has seen so
// far. Load finds it by its position in m_users, which equals index.
struct User {
    int index = 0;
    int fd = -1;
    std::string name;
    Bytes pending;  // the start of a packet not yet whole
    // Bytes queued for sending. outDone of them have already gone to the socket, and Flush empties
    // the string once all have.
    std::string out;
    size_t outDone = 0;
    // gone is final: OnEvents then ignores the socket and Flush sends nothing more on it, but the
    // descriptor stays open until Run closes it.
    bool connected = false, pinged = false, connectSent = false, accepted = false, gone = false;
    std::vector<uint32_t> joins;  // the users named in join notices, in arrival order
    uint64_t lines = 0;
    // One counter per possible sender, so N users hold N * N of them: for 1000 users that is
    // 1,000,000 counters of 2 bytes, about 2 MB in all.
    std::vector<uint16_t> next;  // per sender: the next line expected
};

class Load {
public:
    enum class Server { Host, Relay, GatheringRelay };
    // Every connection is open before any says who it is, so the host gives them all room and time.
    Load(long users, long lines, const Config& config, Server server)
        : m_n(users), m_k(lines), m_config(config), m_server(server), m_againstRelay(server != Server::Host),
          m_host({DwordLine("MaxUnidentified", unsigned(users)), DwordLine("IdentifyTimeout", 3600000)}) {}
    bool Run();
    double LinesPerSecond() const { return m_linesPerSecond; }
    double AttachSeconds() const { return m_attachSeconds; }

private:
    bool StartServer(std::string& error);
    pid_t ServerPid() const { return m_againstRelay ? m_relay.Pid() : m_host.Pid(); }
    int StopServer() { return m_againstRelay ? m_relay.Stop() : m_host.Stop(); }

    using Predicate = std::function<bool()>;
    void Fail(const std::string& what);
    bool Wait(const Predicate& done, Clock::time_point deadline, const char* phase);
    void Poll(int timeoutMs);
    void OnEvents(User& user, uint32_t events);
    void Flush(User& user);
    void OnPacket(User& user, const PacketFrame& frame);
    bool OpenConnection(User& user);
    void Queue(User& user, const Bytes& bytes);
    bool CheckJoinOrder();
    int NameIndex(std::string_view name) const;

    const long m_n, m_k;
    const Config& m_config;
    const Server m_server;
    const bool m_againstRelay;
    BenchHost m_host;
    ChatRelay m_relay;
    double m_linesPerSecond = 0;
    double m_attachSeconds = 0;
    int m_epoll = -1;
    std::vector<User> m_users;
    // One receive buffer shared by all users. This works because a single thread reads and
    // OnEvents moves any unfinished packet into the user's own pending before it reads again.
    std::vector<uint8_t> m_scratch = std::vector<uint8_t>(256 * 1024);
    std::vector<std::string> m_errors;
    size_t m_errorCount = 0;
    // Totals over all users, kept by OnPacket so that the conditions given to Wait compare one
    // number instead of going through every user.
    long m_pinged = 0, m_accepted = 0;
    uint64_t m_joins = 0, m_linesDelivered = 0;
    bool m_linesStarted = false;
};

// Records an error without stopping anything itself; Wait and Run notice it through m_errorCount.
// The texts stop at 20 so that a broken run of many users doesn't flood the report, while the
// count goes on.
void Load::Fail(const std::string& what) {
    if (m_errors.size() < 20) m_errors.push_back(what);
    ++m_errorCount;
}

// Turns "u<i>" into i, or gives -1 for anything that is not exactly the name of one of this run's
// users.
int Load::NameIndex(std::string_view name) const {
    if (name.size() < 2 || name[0] != 'u') return -1;
    int value = -1;
    auto [end, ec] = std::from_chars(name.data() + 1, name.data() + name.size(), value);
    if (ec != std::errc() || end != name.data() + name.size() || value < 0 || value >= m_n) return -1;
    // Refuses other spellings of the same number: "u07" parses as 7, but "7" differs from "07".
    // Without this, two different names could pass for one user.
    if (std::to_string(value) != name.substr(1)) return -1;
    return value;
}

// Before the connection is up the bytes just wait in out, and OnEvents sends them when the connect
// completes. Packets leave in the order they were queued.
void Load::Queue(User& user, const Bytes& bytes) {
    user.out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (user.connected) Flush(user);
}

// Sends as much as the socket takes and remembers the place in outDone. It must go on until
// everything is sent or the socket refuses more, because an edge-triggered EPOLLOUT comes again
// only after the socket was full.
void Load::Flush(User& user) {
    while (user.outDone < user.out.size() && !user.gone) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would by default end the whole program.
        ssize_t put = ::send(user.fd, user.out.data() + user.outDone, user.out.size() - user.outDone, MSG_NOSIGNAL);
        if (put > 0) {
            user.outDone += size_t(put);
        } else if (put < 0 && errno == EINTR) {
            continue;
        } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;  // the next EPOLLOUT edge goes on
        } else {
            Fail(user.name + ": send failed: " + std::strerror(errno));
            user.gone = true;
            return;
        }
    }
    if (user.outDone == user.out.size()) {
        user.out.clear();
        user.outDone = 0;
    }
}

// Starts a non-blocking connect and queues the first ping behind it. True means only that the
// connect is under way; a later refusal shows up in OnEvents.
bool Load::OpenConnection(User& user) {
    user.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (user.fd < 0) {
        Fail(std::string("socket: ") + std::strerror(errno));
        return false;
    }
    int on = 1;
    ::setsockopt(user.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_againstRelay ? m_relay.Port() : kHandheldPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    epoll_event event{};
    event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    // The index, not a pointer, travels with the event, and Poll uses it to find the user in
    // m_users.
    event.data.u32 = uint32_t(user.index);
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, user.fd, &event);
    // A loopback connect may finish at once; EINPROGRESS is the normal other case, and OnEvents
    // then learns the outcome.
    if (::connect(user.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) user.connected = true;
    else if (errno != EINPROGRESS) {
        Fail(user.name + ": connect: " + std::strerror(errno));
        return false;
    }
    Queue(user, MakePacketBytes(LINK_PING));
    return true;
}

// Checks one whole packet against what this user may receive at this point and advances the
// counters that Wait watches. A wrong packet is recorded with Fail and reading goes on, so one bad
// packet doesn't hide those behind it.
void Load::OnPacket(User& user, const PacketFrame& frame) {
    switch (frame.command) {
    case LINK_PING:
        if (user.pinged || frame.length != 0) Fail(user.name + ": unexpected ping answer");
        user.pinged = true;
        ++m_pinged;
        break;
    case LINK_ACCEPTED:
        if (!user.connectSent || user.accepted || frame.length != 0) Fail(user.name + ": unexpected accept");
        user.accepted = true;
        ++m_accepted;
        break;
    case LINK_NO_PLUGIN:
        Fail(user.name + ": the host says there is no TavolinChat");
        break;
    case CHAT_USER_JOINED: {
        // The payload is one length byte and then the name, which must fill the rest exactly: for
        // "u12" the length is 4 and the first byte 3. The length is tested first, so an empty
        // payload is never read.
        int who = frame.length >= 1 && frame.payload[0] == frame.length - 1
                      ? NameIndex(std::string_view(reinterpret_cast<const char*>(frame.payload + 1), frame.length - 1))
                      : -1;
        if (who < 0) Fail(user.name + ": malformed join notice");
        else if (user.joins.size() >= size_t(m_n)) Fail(user.name + ": more than " + std::to_string(m_n) + " join notices");
        else {
            user.joins.push_back(uint32_t(who));
            ++m_joins;
        }
        break;
    }
    case CHAT_TO_ALL: {
        if (!m_linesStarted) {
            Fail(user.name + ": a chat line before anyone sent one");
            break;
        }
        size_t k = frame.length >= 1 ? frame.payload[0] : 0;
        // Tests for an empty payload first, since length - 1 is only meaningful for a length of at
        // least 1. The sender's name may fill the rest completely, which leaves an empty message.
        if (frame.length < 1 || k > frame.length - 1) {
            Fail(user.name + ": malformed chat line");
            break;
        }
        // The payload is the name's length, the name, then the message. "u3" sending "u3-l0" gives
        // 8 bytes: k is 2, the name starts at byte 1 and the message at byte 3 with 8 - 1 - 2 = 5
        // characters.
        std::string_view sender(reinterpret_cast<const char*>(frame.payload + 1), k);
        std::string_view message(reinterpret_cast<const char*>(frame.payload + 1 + k), frame.length - 1 - k);
        int from = NameIndex(sender);
        if (from < 0) {
            Fail(user.name + ": chat line from unknown sender '" + std::string(sender) + "'");
            break;
        }
        // A reference, so the increment below moves this user's counter for this sender on.
        uint16_t& next = user.next[size_t(from)];
        const std::string expected = std::string(sender) + "-l" + std::to_string(next);
        // One comparison catches lost, repeated and reordered lines. If next is 1 and "u3-l0"
        // comes again, it differs from the expected "u3-l1". Once next has reached K, any further
        // line from that sender is an error.
        if (next >= m_k || message != expected) {
            Fail(user.name + ": from " + std::string(sender) + " got '" + std::string(message) + "', expected " +
                 (next >= m_k ? std::string("nothing more") : "'" + expected + "'"));
            break;
        }
        ++next;
        ++user.lines;
        ++m_linesDelivered;
        break;
    }
    default:
        Fail(user.name + ": unexpected command " + std::to_string(frame.command) + " length " +
             std::to_string(frame.length));
        break;
    }
}

// Handles one epoll event of a user: finishes the connect if needed, reads and checks all that has
// come, then sends what is still queued.
void Load::OnEvents(User& user, uint32_t events) {
    if (user.gone) return;
    if (!user.connected && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
        // A non-blocking connect reports its result through SO_ERROR: 0 means connected, anything
        // else is the errno of the failure.
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(user.fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) {
            Fail(user.name + ": connect: " + std::strerror(error));
            user.gone = true;
            return;
        }
        user.connected = true;
    }
    if (!user.connected) return;
    // Edge-triggered: read until the socket is empty.
    for (;;) {
        ssize_t got = ::recv(user.fd, m_scratch.data(), m_scratch.size(), 0);
        if (got > 0) {
            const uint8_t* data = m_scratch.data();
            size_t size = size_t(got);
            // If an unfinished packet was left over, the new bytes are joined to it and parsing
            // runs over pending; otherwise it runs straight over the scratch buffer without a
            // copy.
            if (!user.pending.empty()) {
                user.pending.insert(user.pending.end(), data, data + size);
                data = user.pending.data();
                size = user.pending.size();
            }
            size_t used = 0;
            PacketFrame frame;
            // One read may hold many packets or only part of one. The loop stops at the first
            // packet that is not whole yet, and used then marks where it starts.
            while (ParsePacketFrame(data + used, size - used, false, frame)) {
                OnPacket(user, frame);
                used += frame.size;
            }
            // pending is still non-empty exactly when data points into it, so the same test tells
            // which buffer was parsed. The used bytes are dropped only now, since erasing earlier
            // would move the bytes under data. With 10 bytes and used at 7, the last 3 stay for
            // the next read.
            if (!user.pending.empty()) user.pending.erase(user.pending.begin(), user.pending.begin() + long(used));
            else user.pending.assign(data + used, data + size);
        } else if (got == 0) {
            Fail(user.name + ": the host closed the connection");
            user.gone = true;
            return;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            break;
        } else {
            Fail(user.name + ": recv: " + std::strerror(errno));
            user.gone = true;
            return;
        }
    }
    // Covers both a connect that has just completed, with the ping still queued, and an EPOLLOUT
    // edge after the socket was full.
    Flush(user);
}

void Load::Poll(int timeoutMs) {
    epoll_event events[256];
    int count = ::epoll_wait(m_epoll, events, 256, timeoutMs);
    // If epoll_wait fails, for example when interrupted by a signal, count is -1 and the loop does
    // nothing; Wait simply polls again.
    for (int i = 0; i < count; ++i) OnEvents(m_users[events[i].data.u32], events[i].events);
}

// Runs the event loop until done() holds, an error is recorded or the deadline passes. Handlers
// run only inside Poll, so answers are noticed only while Run is waiting.
bool Load::Wait(const Predicate& done, Clock::time_point deadline, const char* phase) {
    while (!done()) {
        if (m_errorCount > 0) return false;
        if (Clock::now() >= deadline) {
            Fail(std::string("time-out: ") + phase);
            return false;
        }
        // The short time-out lets the deadline be checked about every 10 ms even when no socket
        // has anything to say.
        Poll(10);
    }
    // An error recorded in the same poll that fulfilled the condition still makes the wait fail.
    return m_errorCount == 0;
}

// Each user's notices: itself first, then everyone else in the order they joined. The first to
// join is the one the others name second.
bool Load::CheckJoinOrder() {
    if (m_n == 1) return m_users[0].joins == std::vector<uint32_t>{0};
    std::vector<long> namedSecond(size_t(m_n), 0);
    // joins[1] exists because Run calls this only after every user has all N notices, and N is at
    // least 2 here. If the users joined as u2, u0, u1, then u0 and u1 both name u2 second while u2
    // names u0, so u2 gets 2 = N - 1 votes.
    for (User& user : m_users) namedSecond[user.joins[1]]++;
    long first = -1;
    for (long i = 0; i < m_n; ++i)
        if (namedSecond[size_t(i)] == m_n - 1) first = i;
    if (first < 0 && m_n == 2) first = 0;
    if (first < 0) {
        Fail("join notices: no user is named second by all others");
        return false;
    }
    // The first to join sees itself and then everybody else as they come, so its own list is the
    // complete join order.
    const std::vector<uint32_t>& order = m_users[size_t(first)].joins;
    for (User& user : m_users) {
        // The expected list is the user itself, then the join order without it. For the order 2,
        // 0, 1, user 1 must have 1, 2, 0. Comparing whole lists also catches repeated and missing
        // names.
        std::vector<uint32_t> expected{uint32_t(user.index)};
        for (uint32_t other : order)
            if (other != uint32_t(user.index)) expected.push_back(other);
        if (user.joins != expected) {
            Fail(user.name + ": join notices out of order or repeated");
            return false;
        }
    }
    return true;
}

bool Load::StartServer(std::string& error) {
    if (m_againstRelay) return m_relay.Start(m_config.serverCpus, m_server == Server::GatheringRelay, error);
    if (m_config.serverCpus.empty()) return m_host.Start(error);
    // The host and every thread it starts inherit the mask of the thread that starts it.
    cpu_set_t own, pinned;
    CPU_ZERO(&pinned);
    for (int cpu : m_config.serverCpus) CPU_SET(cpu, &pinned);
    ::sched_getaffinity(0, sizeof own, &own);
    ::sched_setaffinity(0, sizeof pinned, &pinned);
    // The result is kept until the old mask is back, so this thread, and the sampler thread that
    // Run creates later, are not left pinned, even after a failed start.
    bool started = m_host.Start(error);
    ::sched_setaffinity(0, sizeof own, &own);
    return started;
}

bool Load::Run() {
    std::printf("-- %ld users, %ld lines each, %s\n", m_n, m_k,
                m_server == Server::Host    ? "TavolinPC host"
                : m_server == Server::Relay ? "hand-written epoll relay, a send per packet"
                                            : "hand-written epoll relay, a send per connection and round");
    std::fflush(stdout);
    std::string error;
    if (!StartServer(error)) {
        std::fprintf(stderr, "tavolin_load: %s\n", error.c_str());
        return false;
    }
    const pid_t pid = ServerPid();
    std::this_thread::sleep_for(200ms);
    const ProcStatus idle = ReadProcStatus(pid);
    const auto idleThreads = ThreadCpuSeconds(pid);

    // The sampler keeps the largest figures seen while the load runs.
    std::atomic<bool> sampling{true};
    std::atomic<long> maxRss{idle.vmRssKiB}, maxThreads{idle.threads};
    std::thread sampler([&] {
        while (sampling) {
            ProcStatus s = ReadProcStatus(pid);
            if (s.vmRssKiB > maxRss) maxRss = s.vmRssKiB;
            if (s.threads > maxThreads) maxThreads = s.threads;
            std::this_thread::sleep_for(20ms);
        }
    });

    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_users.resize(size_t(m_n));
    for (long i = 0; i < m_n; ++i) {
        m_users[size_t(i)].index = int(i);
        m_users[size_t(i)].name = "u" + std::to_string(i);
        m_users[size_t(i)].next.assign(size_t(m_n), 0);
    }
    const auto perUser = std::chrono::milliseconds(20 * m_n);
    bool ok = true;
    ProcStatus connectedStatus, attachedStatus, loadedStatus;
    double connectS = 0, attachS = 0, lineS = 0, leaveS = 0;

    // 1. Connections, each proven by a ping answer (so the host has taken it on a thread), with
    // at most a window of them unanswered.
    Clock::time_point start = Clock::now();
    {
        const auto timeout = m_config.connectTimeoutS > 0 ? std::chrono::milliseconds(1000 * m_config.connectTimeoutS)
                                                          : 30s + perUser;
        const Clock::time_point deadline = start + timeout;
        long opened = 0;
        while (ok && m_pinged < m_n) {
            while (ok && opened < m_n && opened - m_pinged < m_config.window)
                ok = OpenConnection(m_users[size_t(opened++)]);
            const long before = m_pinged;
            ok = ok && Wait([&] { return m_pinged > before; }, deadline, "connecting");
        }
    }
    connectS = Seconds(Clock::now() - start);
    if (ok) connectedStatus = ReadProcStatus(pid);

    // 2. Connect packets to TavolinChat, again few at a time unanswered; then wait for every
    // user's N join notices.
    start = Clock::now();
    if (ok) {
        const Clock::time_point deadline = start + 30s + perUser;
        long sent = 0;
        while (ok && m_accepted < m_n) {
            while (sent < m_n && sent - m_accepted < m_config.window) {
                User& user = m_users[size_t(sent++)];
                user.connectSent = true;
                Queue(user, ConnectPacket("TavolinChat", user.name));
            }
            const long before = m_accepted;
            ok = Wait([&] { return m_accepted > before; }, deadline, "attaching to TavolinChat");
        }
        ok = ok && Wait([&] { return m_joins == uint64_t(m_n) * uint64_t(m_n); }, deadline, "join notices");
        ok = ok && CheckJoinOrder();
    }
    attachS = Seconds(Clock::now() - start);
    if (ok) attachedStatus = ReadProcStatus(pid);

    // 3. Every user sends its K lines at once; wait until every user has all N*K.
    const uint64_t expectedLines = uint64_t(m_n) * uint64_t(m_n) * uint64_t(m_k);
    const auto threadsBefore = ThreadCpuSeconds(pid);
    const double hostCpuBefore = ProcessCpuSeconds(pid), ownCpuBefore = OwnCpuSeconds();
    const MachineTicks machineBefore = ReadMachineTicks();
    start = Clock::now();
    double hostCpu = 0, ownCpu = 0, busiest = 0, stolen = 0;
    if (ok) {
        m_linesStarted = true;
        for (User& user : m_users) {
            Bytes all;
            for (long j = 0; j < m_k; ++j) {
                Bytes line = MakePacketBytes(CHAT_TO_ALL, user.name + "-l" + std::to_string(j));
                all.insert(all.end(), line.begin(), line.end());
            }
            Queue(user, all);
        }
        ok = Wait([&] { return m_linesDelivered == expectedLines; }, start + std::chrono::seconds(m_config.lineTimeoutS),
                  "chat lines");
        lineS = Seconds(Clock::now() - start);
        loadedStatus = ReadProcStatus(pid);
        hostCpu = ProcessCpuSeconds(pid) - hostCpuBefore;
        ownCpu = OwnCpuSeconds() - ownCpuBefore;
        stolen = StolenShare(machineBefore, ReadMachineTicks());
        for (auto& [tid, seconds] : ThreadCpuSeconds(pid)) {
            double before = 0;
            for (auto& [t, s] : threadsBefore)
                if (t == tid) before = s;
            busiest = std::max(busiest, seconds - before);
        }
        // Nothing more may come.
        if (ok) {
            const Clock::time_point quiet = Clock::now() + 300ms;
            while (Clock::now() < quiet && m_errorCount == 0) Poll(20);
            ok = m_errorCount == 0;
        }
    }
    if (!ok) lineS = Seconds(Clock::now() - start);
    sampling = false;
    sampler.join();

    // 4. Everyone hangs up; the host's threads must go back to what they were.
    start = Clock::now();
    for (User& user : m_users) {
        if (user.fd >= 0) ::close(user.fd);
        user.fd = -1;
    }
    ::close(m_epoll);
    long threadsAfter = 0;
    {
        const Clock::time_point deadline = start + 10s + perUser;
        do {
            threadsAfter = ReadProcStatus(pid).threads;
            if (threadsAfter <= idle.threads) break;
            std::this_thread::sleep_for(20ms);
        } while (Clock::now() < deadline);
    }
    leaveS = Seconds(Clock::now() - start);
    if (threadsAfter > idle.threads) {
        Fail("the host still has " + std::to_string(threadsAfter) + " threads " + std::to_string(leaveS) +
             " s after every user left (" + std::to_string(idle.threads) + " before they came)");
        for (auto& [tid, seconds] : ThreadCpuSeconds(pid)) {
            bool old = false;
            for (auto& [t, s] : idleThreads) old = old || t == tid;
            if (!old && m_errors.size() < 30) m_errors.push_back("  " + DescribeThread(pid, tid));
        }
    }

    const ProcStatus end = ReadProcStatus(pid);
    const int status = StopServer();
    if (status != 0) Fail("the server's exit status on SIGTERM was " + std::to_string(status));
    ok = m_errorCount == 0;
    m_linesPerSecond = ok && lineS > 0 ? double(m_linesDelivered) / lineS : 0.0;
    m_attachSeconds = ok ? attachS : 0.0;

    std::printf("   connect  %8.3f s  (%ld TCP connections, each answered a ping)\n", connectS, m_n);
    std::printf("   attach   %8.3f s  (connect packets, accepted, all %ld join notices each)\n", attachS, m_n);
    std::printf("   lines    %8.3f s  %llu of %llu lines delivered, %.0f lines/s (%ld sent)\n", lineS,
                (unsigned long long)m_linesDelivered, (unsigned long long)expectedLines,
                lineS > 0 ? double(m_linesDelivered) / lineS : 0.0, m_n * m_k);
    if (m_linesStarted && lineS > 0)
        std::printf("   processor time during the lines: host %.1f s (%.1f cores), its busiest thread %.0f%% of a "
                    "core; this program %.1f s; %.0f%% of the machine's time stolen by its hypervisor\n",
                    hostCpu, hostCpu / lineS, 100 * busiest / lineS, ownCpu, 100 * stolen);
    std::printf("   leave    %8.3f s  (until the host's thread count was back to %ld)\n", leaveS, idle.threads);
    std::printf("   host memory: VmHWM %.1f MiB, VmRSS idle %.1f / attached %.1f / after lines %.1f / max sampled "
                "%.1f MiB\n",
                double(end.vmHwmKiB) / 1024, double(idle.vmRssKiB) / 1024, double(attachedStatus.vmRssKiB) / 1024,
                double(loadedStatus.vmRssKiB) / 1024, double(maxRss.load()) / 1024);
    if (attachedStatus.vmSizeKiB > 0)
        std::printf("   host address space: VmSize idle %.1f / attached %.1f MiB (%+.0f KiB per user)\n",
                    double(idle.vmSizeKiB) / 1024, double(attachedStatus.vmSizeKiB) / 1024,
                    double(attachedStatus.vmSizeKiB - idle.vmSizeKiB) / double(m_n));
    auto perUserThreads = [&](const ProcStatus& at) {
        char text[64];
        if (at.threads == 0) return std::string("not reached");
        std::snprintf(text, sizeof text, "%ld (+%.2f per user)", at.threads, double(at.threads - idle.threads) / double(m_n));
        return std::string(text);
    };
    std::printf("   host threads: idle %ld; %ld connected %s; %ld attached %s; max %ld; after leaving %ld\n",
                idle.threads, m_n, perUserThreads(connectedStatus).c_str(), m_n, perUserThreads(attachedStatus).c_str(),
                maxThreads.load(), threadsAfter);
    if (!ok) {
        std::printf("   FAILED: %zu error(s)\n", m_errorCount);
        for (const std::string& e : m_errors) std::printf("     %s\n", e.c_str());
        std::string said = m_againstRelay ? std::string() : m_host.Errors();
        if (said.size() > 4000) said = "..." + said.substr(said.size() - 4000);
        std::printf("   host's standard error:\n%s\n", said.c_str());
    }
    std::fflush(stdout);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    Options options(argc, argv);
    Config config;
    for (auto& [name, value] : options.values) {
        if (name == "users") {
            config.userCounts.clear();
            for (size_t at = 0; at <= value.size();) {
                size_t comma = value.find(',', at);
                if (comma == std::string::npos) comma = value.size();
                long n = std::strtol(value.substr(at, comma - at).c_str(), nullptr, 10);
                if (n > 0) config.userCounts.push_back(n);
                at = comma + 1;
            }
        } else if (name == "lines") {
            config.lines.clear();
            for (size_t at = 0; at <= value.size();) {
                size_t comma = value.find(',', at);
                if (comma == std::string::npos) comma = value.size();
                long k = std::strtol(value.substr(at, comma - at).c_str(), nullptr, 10);
                if (k > 0) config.lines.push_back(k);
                at = comma + 1;
            }
        } else if (name == "window") {
            config.window = std::max(1L, options.Int("window", 4));
        } else if (name == "connect-timeout") {
            config.connectTimeoutS = std::max(1L, options.Int("connect-timeout", 30));
        } else if (name == "server-cpus") {
            for (size_t at = 0; at < value.size();) {
                size_t comma = value.find(',', at);
                if (comma == std::string::npos) comma = value.size();
                config.serverCpus.push_back(int(std::strtol(value.substr(at, comma - at).c_str(), nullptr, 10)));
                at = comma + 1;
            }
        } else if (name == "line-timeout") {
            config.lineTimeoutS = std::max(1L, options.Int("line-timeout", 120));
        } else {
            std::fprintf(stderr,
                         "usage: tavolin_load [--users=100,1000] [--lines=20,2] [--window=4] [--connect-timeout=S] [--line-timeout=120] [--server-cpus=0,1]\n");
            return 2;
        }
    }
    if (config.userCounts.empty()) config.userCounts = {100, 1000};
    if (config.lines.empty()) config.lines = {20};
    const unsigned long files = RaiseFileLimit();
    for (long n : config.userCounts) {
        if (files < unsigned(n) + 64) {
            std::fprintf(stderr, "tavolin_load: %ld users need more than the %lu open files allowed\n", n, files);
            return 1;
        }
    }
    const Clock::time_point start = Clock::now();
    bool ok = true;
    // Attach times of the first user count, to say how the joins grow with N.
    long firstN = 0;
    double firstAttach[3] = {};
    for (size_t i = 0; i < config.userCounts.size(); ++i) {
        const long n = config.userCounts[i], k = config.lines[std::min(i, config.lines.size() - 1)];
        Load host(n, k, config, Load::Server::Host);
        ok = host.Run() && ok;
        if (!ok) break;
        Load relay(n, k, config, Load::Server::Relay);
        ok = relay.Run() && ok;
        if (!ok) break;
        Load gathering(n, k, config, Load::Server::GatheringRelay);
        ok = gathering.Run() && ok;
        if (!ok) break;
        std::printf("   %ld users: host %.0f lines/s; relay sending each packet %.0f (host/relay %.2f), relay "
                    "gathering %.0f (host/relay %.2f)\n",
                    n, host.LinesPerSecond(), relay.LinesPerSecond(), host.LinesPerSecond() / relay.LinesPerSecond(),
                    gathering.LinesPerSecond(), host.LinesPerSecond() / gathering.LinesPerSecond());
        const double attach[3] = {host.AttachSeconds(), relay.AttachSeconds(), gathering.AttachSeconds()};
        if (i == 0) {
            firstN = n;
            std::copy(attach, attach + 3, firstAttach);
        } else if (n != firstN && attach[0] > 0 && firstAttach[0] > 0) {
            // N joins send N^2 notices: an exponent above 2 is time per notice growing with N.
            auto exponent = [&](int s) { return std::log(attach[s] / firstAttach[s]) / std::log(double(n) / double(firstN)); };
            std::printf("   attach from %ld to %ld users grows as N^%.2f for the host, N^%.2f and N^%.2f for the relays\n",
                        firstN, n, exponent(0), exponent(1), exponent(2));
        }
    }
    std::printf("tavolin_load: %s in %.1f s\n", ok ? "all users got exactly their lines" : "FAILED",
                Seconds(Clock::now() - start));
    return ok ? 0 : 1;
}
