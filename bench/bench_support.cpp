/*
 * Surrounds a benchmark's measurement with what it needs: a host process to measure, loopback
 * sockets to talk to it, processor and memory figures from /proc, and quantiles to print. A host
 * is launched only after its fixed ports have been probed, and a launch that then loses a port is
 * repeated, up to three attempts. Sending and receiving share one pattern: try without blocking,
 * sleep in WaitFor until the socket is ready or the deadline has passed, then try again. Apart
 * from the process a BenchHost holds and the parsed Options, nothing is kept between calls.
 */
#include "bench_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>


namespace fs = std::filesystem;

namespace bench {

// The limit is read back after the raise, so if the system refuses it the caller gets the old soft
// limit, not the one asked for. Returns 0 when the limit can't be read.
unsigned long RaiseFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    return static_cast<unsigned long>(limit.rlim_cur);
}

ProcStatus ReadProcStatus(pid_t pid) {
    ProcStatus status;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        // The name must stand at the start of the line. strtol skips the blanks after the colon
        // and stops at the unit, so "VmRSS:   1234 kB" gives 1234. If the file can't be opened the
        // loop never runs and the fields stay as they were.
        auto field = [&](const char* name, long& value) {
            size_t n = std::strlen(name);
            if (line.compare(0, n, name) == 0) value = std::strtol(line.c_str() + n, nullptr, 10);
        };
        field("VmHWM:", status.vmHwmKiB);
        field("VmRSS:", status.vmRssKiB);
        field("VmSize:", status.vmSizeKiB);
        field("Threads:", status.threads);
    }
    return status;
}

namespace {
// utime + stime of a /proc stat line, in seconds; the command name may hold spaces.
double StatCpuSeconds(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    // The last closing parenthesis ends the command name even if the name itself holds
    // parentheses. An empty or unreadable file has none and counts as 0 seconds.
    size_t paren = line.rfind(')');
    if (paren == std::string::npos) return 0;
    std::istringstream fields(line.substr(paren + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // What follows the name starts at field 3, the state, so the count starts there too; utime and
    // stime are fields 14 and 15 of the stat line.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
        if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    // The kernel counts in clock ticks: at 100 ticks a second, 250 ticks are 2.5 seconds.
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}
}  // namespace

double ProcessCpuSeconds(pid_t pid) { return StatCpuSeconds("/proc/" + std::to_string(pid) + "/stat"); }

std::vector<std::pair<pid_t, double>> ThreadCpuSeconds(pid_t pid) {
    std::vector<std::pair<pid_t, double>> threads;
    std::error_code error;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    // With the error code, a process that has already gone gives an empty list instead of an
    // exception here. A thread that ends between the listing and the read of its stat file stays
    // in the list with 0 seconds.
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        pid_t tid = pid_t(std::strtol(entry.path().filename().c_str(), nullptr, 10));
        threads.emplace_back(tid, StatCpuSeconds(entry.path().string() + "/stat"));
    }
    return threads;
}

std::string DescribeThread(pid_t pid, pid_t tid) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/";
    auto first = [](const std::string& path) {
        std::ifstream in(path);
        std::string line;
        std::getline(in, line);
        return line;
    };
    std::string stat = first(dir + "stat");
    size_t paren = stat.rfind(')');
    // The state is the single letter after the command name, or "?" when the stat line could not
    // be read.
    std::string state = paren != std::string::npos && paren + 2 < stat.size() ? stat.substr(paren + 2, 1) : "?";
    char cpu[32];
    std::snprintf(cpu, sizeof cpu, "%.2f", StatCpuSeconds(dir + "stat"));
    return "thread " + std::to_string(tid) + " state " + state + ", waits in " + first(dir + "wchan") + ", " + cpu +
           " s processor time, syscall " + first(dir + "syscall");
}

MachineTicks ReadMachineTicks() {
    std::ifstream in("/proc/stat");
    std::string name;
    unsigned long long v[8] = {};
    in >> name;
    // The order in /proc/stat is user, nice, system, idle, iowait, irq, softirq, steal. The guest
    // columns after these are not read, since the kernel already counts guest time in user and
    // nice.
    for (auto& value : v) in >> value;
    MachineTicks ticks;
    if (name != "cpu") return ticks;
    ticks.busy = v[0] + v[1] + v[2] + v[5] + v[6];
    // Waiting for I/O counts as idle: the processor had nothing to run meanwhile.
    ticks.idle = v[3] + v[4];
    ticks.steal = v[7];
    return ticks;
}

double StolenShare(const MachineTicks& before, const MachineTicks& after) {
    // If busy grew by 60 ticks, idle by 30 and steal by 10, the share is 10 / 100 = 0.1. Two
    // readings within the same tick have no total to divide by and give 0.
    const double total = double((after.busy + after.idle + after.steal) - (before.busy + before.idle + before.steal));
    return total > 0 ? double(after.steal - before.steal) / total : 0;
}

double OwnCpuSeconds() {
    // RUSAGE_SELF covers all threads of this process but not its children, so a host started from
    // here is not counted.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

BenchHost::BenchHost(const std::vector<std::string>& extraSettings) {
    std::vector<std::string> settings{DwordLine("AllowNetworking", 1), DwordLine("AutoCloseHotSync", 0)};
    settings.insert(settings.end(), extraSettings.begin(), extraSettings.end());
    m_instance.SeedSettings(settings);
}

// Only a failed listen is tried again; any other failure returns at once. After the third attempt
// the process is kept in m_process, so Errors() can still tell what it wrote.
bool BenchHost::Start(std::string& error, std::chrono::seconds timeout) {
    // Another host may take a port between the check and the host's own bind: then try again.
    for (int attempt = 1;; ++attempt) {
        bool listenFailed = false;
        if (Launch(error, timeout, listenFailed)) return true;
        if (!listenFailed || attempt == 3) return false;
        std::fprintf(stderr, "bench: %s; trying again\n", error.c_str());
        Stop(std::chrono::seconds(10));
        // Dropped before the next attempt, which may fail at the port check before it creates a
        // process; Errors() would otherwise still report the earlier one.
        m_process.reset();
    }
}

bool BenchHost::Launch(std::string& error, std::chrono::seconds timeout, bool& listenFailed) {
    // Both ports must be free before the launch. A port still taken after 30 s leaves listenFailed
    // false, so Start doesn't repeat this wait.
    for (uint16_t port : {kHandheldPort, kPluginPort}) {
        if (!WaitForFreePort(port, std::chrono::seconds(30))) {
            error = "port " + std::to_string(port) + " is in use (another host or test?)";
            return false;
        }
    }
    // Debug output would be part of what is measured.
    m_process = m_instance.Start({}, {"TAVOLIN_DEBUG"});
    if (m_process->Pid() <= 0) {
        error = "could not start " + m_instance.HostDir() + "tavolinpc";
        return false;
    }
    if (!m_process->WaitForError("Dialog: TavolinPC\n", timeout)) {
        error = "the host did not finish starting within " + std::to_string(timeout.count()) + " s";
        return false;
    }
    // The host can reach its main dialog with a port not opened, so the wait above doesn't prove
    // that it listens; its messages have to be searched as well.
    const std::string said = Errors();
    if (said.find("Can't create") != std::string::npos || said.find("Can't listen") != std::string::npos) {
        error = "the host could not listen: " + said;
        listenFailed = true;
        return false;
    }
    return true;
}

std::string BenchHost::Errors() const { return m_process ? m_process->Errors() : std::string(); }

// The process object is kept after the exit, so the host's messages can still be read. Without a
// running process to signal, the result is -1 as well.
int BenchHost::Stop(std::chrono::seconds timeout) {
    if (!m_process || m_process->Pid() <= 0) return -1;
    m_process->Signal(SIGTERM);
    return m_process->WaitForExit(timeout);
}

// Probes the handheld port only, unlike BenchHost, which needs the plugin port too. The caller
// owns the process returned.
std::unique_ptr<ChildProcess> StartListeningHost(HostInstance& instance, const std::vector<std::string>& environment,
                                                 std::string& error) {
    instance.SeedSettings({DwordLine("AllowNetworking", 1), DwordLine("AutoCloseHotSync", 0)});
    for (int attempt = 1;; ++attempt) {
        if (!WaitForFreePort(kHandheldPort, std::chrono::seconds(60))) {
            error = "port 4343 stayed taken by another program";
            return nullptr;
        }
        std::unique_ptr<ChildProcess> host = instance.Start({}, environment);
        // With no port to open, the host ends its start-up in the Add Port dialog.
        if (!host->WaitForError("Dialog: ")) {
            error = "the host did not start:\n" + host->Errors();
            return nullptr;
        }
        if (host->Errors().find("Server Socket") == std::string::npos) return host;
        if (attempt == 3) {
            error = "port 4343 is taken by another program:\n" + host->Errors();
            return nullptr;
        }
        // The failed host must be gone before the next one starts on the same instance.
        host->Signal(SIGTERM);
        host->WaitForExit();
    }
}

// The port is probed by binding it and is released again before returning, so another program can
// still take it before the host does; hence the retries in the callers. At least one probe is
// made, even with a timeout of zero.
bool WaitForFreePort(uint16_t port, std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Lets the bind succeed while old connections on the port linger in TIME_WAIT; a listening
        // socket still makes it fail.
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(port);
        bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (free) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

namespace {
// True means that a call on the socket won't block, not that it will succeed: poll also reports
// errors and hang-ups, which the caller meets in its next call.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left < 0) return false;
        pollfd wait{fd, events, 0};
        // The time left is cut to whole milliseconds, so the added 1 keeps a last 0.4 ms from
        // becoming a poll of 0 that spins. Sleeps are capped at 1001 ms, which also keeps a far
        // deadline within int: with 2500 ms left it polls for 1001, then looks at the clock again.
        int ready = ::poll(&wait, 1, int(std::min<long long>(left, 1000)) + 1);
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

// Without this, small packets could be held back until earlier ones are acknowledged, and that
// delay would show in the measured times.
void NoDelay(int fd) {
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}
}  // namespace

int ConnectLoopback(uint16_t port, std::chrono::milliseconds timeout) {
    // Non-blocking only so that the connect can be given a deadline; the flag is cleared before
    // the socket is handed out.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (rc != 0 && errno == EINPROGRESS) {
        int error = 0;
        socklen_t length = sizeof error;
        // A socket becomes writable when the connect fails, too, so SO_ERROR decides. For a
        // refused connection it holds ECONNREFUSED, rc stays -1 and the socket is closed below.
        if (WaitFor(fd, POLLOUT, Clock::now() + timeout) &&
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
            rc = 0;
    }
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    NoDelay(fd);
    return fd;
}

int ListenLoopback(uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname then reads back the choice. `port` is written
    // only on success.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

int AcceptWithin(int listener, std::chrono::milliseconds timeout) {
    if (!WaitFor(listener, POLLIN, Clock::now() + timeout)) return -1;
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) NoDelay(fd);
    return fd;
}

// The deadline is looked at only when the socket's buffer is full. After false, part of the data
// may already have gone out, so the stream can't be resumed at a packet boundary.
bool SendAll(int fd, const void* data, size_t length, Clock::time_point deadline) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (length > 0) {
        // MSG_DONTWAIT keeps a blocking socket from waiting past the deadline, and MSG_NOSIGNAL
        // turns a closed peer into an error instead of a SIGPIPE that would end the benchmark. If
        // 6000 of 10000 bytes are taken, the next round sends the remaining 4000.
        ssize_t put = ::send(fd, p, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put > 0) {
            p += put;
            length -= size_t(put);
        } else if (put < 0 && errno == EINTR) {
            continue;
        } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitFor(fd, POLLOUT, deadline)) return false;
        } else {
            return false;
        }
    }
    return true;
}

bool RecvExact(int fd, void* data, size_t length, Clock::time_point deadline) {
    auto* p = static_cast<uint8_t*>(data);
    while (length > 0) {
        ssize_t got = ::recv(fd, p, length, MSG_DONTWAIT);
        if (got > 0) {
            p += got;
            length -= size_t(got);
        } else if (got == 0) {
            return false;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!WaitFor(fd, POLLIN, deadline)) return false;
        } else {
            return false;
        }
    }
    return true;
}

bool RecvPacket(int fd, bool withIdByte, Bytes& packet, Clock::time_point deadline) {
    packet.clear();
    PacketFrame frame;
    size_t needed = PACKET_HEADER_SIZE;
    // `needed` is the packet's size in all as far as the bytes so far tell, not the amount still
    // to come. With 3 bytes read and `needed` at 13, the next round reads 10 bytes behind the
    // first 3. Nothing beyond the packet is read, so the next one stays in the socket.
    while (!ParsePacketFrame(packet.data(), packet.size(), withIdByte, frame, &needed)) {
        size_t have = packet.size();
        packet.resize(needed);
        // The address is taken after the resize, which may have moved the buffer.
        if (!RecvExact(fd, packet.data() + have, needed - have, deadline)) return false;
    }
    return true;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Quantile(std::vector<double>& values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // Rounds to the nearest rank. Of 20 values, q = 0.5 gives 0.5 * 19 + 0.5 = 10, the eleventh
    // smallest, and q = 0.99 gives 19.31, cut to 19, the largest. So with few values the p99 is
    // simply the worst one.
    size_t index = size_t(q * double(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// Takes a copy, so the sorting in Quantile leaves the caller's order alone.
Figures Percentiles(std::vector<double> values) { return {Quantile(values, 0.50), Quantile(values, 0.99)}; }

void PrintFigures(const char* what, Figures f, int width) {
    std::printf("  %-*s p50 %8.1f   p99 %8.1f\n", width, what, f.p50, f.p99);
}

// Divides a by b, so 2.00 means that a took twice as long. The figures of b must not be zero.
void PrintRatio(const char* what, Figures a, Figures b, int width) {
    std::printf("  %-*s p50 %8.2f   p99 %8.2f\n", width, what, a.p50 / b.p50, a.p99 / b.p99);
}

Options::Options(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Tested first, so these flags end up neither in values nor in unknown.
        if (arg.rfind("--benchmark", 0) == 0) continue;
        if (arg.rfind("--", 0) != 0) {
            unknown.push_back(arg);
            continue;
        }
        size_t eq = arg.find('=');
        // Split at the first "=", so "--name=a=b" has the value "a=b". An option without "=" is
        // stored with an empty value.
        if (eq == std::string::npos) values.emplace_back(arg.substr(2), "");
        else values.emplace_back(arg.substr(2, eq - 2), arg.substr(eq + 1));
    }
}

// The first of several options with the same name wins. The fallback is only for a missing option:
// "--rounds" without a value, or with one that isn't a number, gives 0.
long Options::Int(const std::string& name, long fallback) const {
    for (auto& [n, v] : values)
        if (n == name) return std::strtol(v.c_str(), nullptr, 10);
    return fallback;
}

std::string Options::Text(const std::string& name, const std::string& fallback) const {
    for (auto& [n, v] : values)
        if (n == name) return v;
    return fallback;
}

// Also true for an option given without a value, which Text can't tell from an empty one.
bool Options::Has(const std::string& name) const {
    for (auto& [n, v] : values)
        if (n == name) return true;
    return false;
}

}  // namespace bench
