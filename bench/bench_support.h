// Helpers for the benchmarks that drive a real host over loopback TCP: a host process of its own
// in temporary directories, the wire format, sockets with deadlines and the host's /proc figures.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chat_protocol.h"
#include "child_process.h"
#include "host_instance.h"
#include "packet_bytes.h"

namespace bench {

using Clock = std::chrono::steady_clock;

constexpr uint16_t kHandheldPort = 4343;
constexpr uint16_t kPluginPort = 4242;

// Soft RLIMIT_NOFILE up to the hard limit (inherited by the host); returns the new soft limit.
unsigned long RaiseFileLimit();

// What /proc/<pid>/status says of a process; zero where a field was missing.
struct ProcStatus {
    long vmHwmKiB = 0, vmRssKiB = 0, vmSizeKiB = 0, threads = 0;
};
ProcStatus ReadProcStatus(pid_t pid);
// Processor time (user + system) a process has used, in seconds; and that of each of its threads.
double ProcessCpuSeconds(pid_t pid);
std::vector<std::pair<pid_t, double>> ThreadCpuSeconds(pid_t pid);
// One line on a thread of another process: its state, where it waits, its processor time.
std::string DescribeThread(pid_t pid, pid_t tid);
// The whole machine's processor time from /proc/stat, in clock ticks of all CPUs together.
struct MachineTicks {
    unsigned long long busy = 0, idle = 0, steal = 0;
};
MachineTicks ReadMachineTicks();
// The share of the machine's processor time between two readings that the hypervisor took.
double StolenShare(const MachineTicks& before, const MachineTicks& after);
// Processor time this process has used, in seconds.
double OwnCpuSeconds();

// A tavolinpc of its own: a host directory with copies of the built host and TavolinChat,
// settings that allow networking, a runtime folder for it alone, and no debug output.
class BenchHost {
public:
    // `extraSettings`: value lines for the host's key beside those above.
    explicit BenchHost(const std::vector<std::string>& extraSettings = {});

    // Waits for the fixed ports to be free, starts the host and waits for the end of its
    // start-up; false with a reason in `error` if it did not come up listening.
    bool Start(std::string& error, std::chrono::seconds timeout = std::chrono::seconds(20));
    // SIGTERM and wait; the exit status (128 + signal if killed), or -1 if it did not end in time
    // (it is then killed).
    int Stop(std::chrono::seconds timeout = std::chrono::seconds(20));
    pid_t Pid() const { return m_process ? m_process->Pid() : -1; }
    std::string Errors() const;  // what the host wrote on its standard error

private:
    bool Launch(std::string& error, std::chrono::seconds timeout, bool& listenFailed);

    HostInstance m_instance{{"TavolinChat"}};
    std::unique_ptr<ChildProcess> m_process;  // killed on destruction if it still runs
};

// Starts `instance` with networking on and `environment`, once the handheld port is free; tries
// again (three times in all) when another program took the port between the look and the bind.
// Null, with the reason in `error`, when the host did not come up listening.
std::unique_ptr<ChildProcess> StartListeningHost(HostInstance& instance, const std::vector<std::string>& environment,
                                                 std::string& error);

// True when nothing listens on `port` and it can be bound; waits up to `timeout` for that.
bool WaitForFreePort(uint16_t port, std::chrono::milliseconds timeout);

// Blocking TCP to 127.0.0.1:`port` with TCP_NODELAY; -1 if refused or not done by the deadline.
int ConnectLoopback(uint16_t port, std::chrono::milliseconds timeout = std::chrono::seconds(5));
// A listening socket on 127.0.0.1 on a port of the system's choice, and that port.
int ListenLoopback(uint16_t& port);
// Accepts one connection by the deadline (TCP_NODELAY set), or -1.
int AcceptWithin(int listener, std::chrono::milliseconds timeout);
// All of `data` by the deadline; false on error, peer close or time-out.
bool SendAll(int fd, const void* data, size_t length, Clock::time_point deadline);
// Exactly `length` bytes by the deadline; false on error, peer close or time-out.
bool RecvExact(int fd, void* data, size_t length, Clock::time_point deadline);
// The next packet whole (header, id byte if asked, payload), or false by the deadline.
bool RecvPacket(int fd, bool withIdByte, Bytes& packet, Clock::time_point deadline);

double Seconds(Clock::duration d);
// The q-quantile (0..1) of `values`, which it sorts.
double Quantile(std::vector<double>& values, double q);

// The median and the 99th percentile of a set of times.
struct Figures {
    double p50 = 0, p99 = 0;
};
Figures Percentiles(std::vector<double> values);
// One line "  <what> p50 ... p99 ...": of times, or of the ratio of two sets; `what` padded to `width`.
void PrintFigures(const char* what, Figures f, int width);
void PrintRatio(const char* what, Figures a, Figures b, int width);

// Command-line options "--name=value"; anything else starting with "--benchmark" (the flags
// `./tavolin bench` passes on to every program) is ignored.
struct Options {
    Options(int argc, char** argv);
    long Int(const std::string& name, long fallback) const;
    std::string Text(const std::string& name, const std::string& fallback) const;
    bool Has(const std::string& name) const;
    std::vector<std::pair<std::string, std::string>> values;
    std::vector<std::string> unknown;
};

}  // namespace bench
