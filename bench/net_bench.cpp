// tavolin_net_bench: the host's TCP paths against plain loopback sockets, in one run.
//
// ping:  a handheld sends 5,0,0 and waits for the host's 5,0,0, one at a time; beside it a thread
//        that echoes 3 bytes on a loopback connection. Round trips p50, p99, mean; host/raw. Three
//        times: as the scheduler places the threads, with both ends pinned to one core, and with
//        the client on one core and the server (the whole host, or the echo thread) on another.
// relay: a handheld streams large packets to a network plugin (this program, on port 4242),
//        through the host's reader thread, and the plugin streams them back to the handheld; beside
//        it a thread that forwards the bytes of one loopback connection to another. MB/s of
//        payload (10^6 bytes/s); host/raw.
// Every wait has a deadline; a lost, altered or misrouted packet ends the run with exit status 1.
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include "bench_support.h"

using namespace bench;
using namespace std::chrono_literals;

namespace {

constexpr uint8_t kBulkCommand = 0x50;
constexpr const char* kSinkName = "BenchSink";

struct Latency {
    double p50 = 0, p99 = 0, mean = 0;
};

Latency Summarise(std::vector<double> micros) {
    Latency l;
    double sum = 0;
    for (double v : micros) sum += v;
    l.mean = micros.empty() ? 0 : sum / double(micros.size());
    l.p50 = Quantile(micros, 0.50);
    l.p99 = Quantile(micros, 0.99);
    return l;
}

// One 3-byte round trip: `ask` out, the same 3 bytes back. Microseconds, or negative on failure.
double RoundTrip(int fd, const uint8_t (&ask)[3]) {
    uint8_t answer[3];
    const Clock::time_point t0 = Clock::now();
    const Clock::time_point deadline = t0 + 5s;
    if (!SendAll(fd, ask, 3, deadline) || !RecvExact(fd, answer, 3, deadline)) return -1;
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    return std::memcmp(answer, ask, 3) == 0 ? us : -2;
}

// The CPUs this process may use.
std::vector<int> AllowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &set)) cpus.push_back(c);
    return cpus;
}

cpu_set_t CpuSet(const std::vector<int>& cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cpus) CPU_SET(c, &set);
    return set;
}

// Pins the calling thread (tid 0) or a thread of another process to `cpus`.
void Pin(pid_t tid, const std::vector<int>& cpus) {
    cpu_set_t set = CpuSet(cpus);
    ::sched_setaffinity(tid, sizeof set, &set);
}

// Every thread of the host; the threads it starts later inherit it from their creator.
void PinProcess(pid_t pid, const std::vector<int>& cpus) {
    for (auto& [tid, seconds] : ThreadCpuSeconds(pid)) Pin(tid, cpus);
}

// Echoes 3 bytes at a time until the peer hangs up or nothing comes for 10 s.
void EchoServer(int listener, std::vector<int> cpus) {
    if (!cpus.empty()) Pin(0, cpus);
    int fd = AcceptWithin(listener, 10s);
    if (fd < 0) return;
    uint8_t bytes[3];
    while (RecvExact(fd, bytes, 3, Clock::now() + 10s) && SendAll(fd, bytes, 3, Clock::now() + 10s)) {
    }
    ::close(fd);
}

// Forwards everything one accepted connection sends to a new connection to `sinkPort`, until the
// sender hangs up; then closes both.
void Forwarder(int listener, uint16_t sinkPort) {
    int in = AcceptWithin(listener, 10s);
    if (in < 0) return;
    int out = ConnectLoopback(sinkPort);
    // The host reads a packet's payload in pieces of up to 1 MiB; so does this.
    std::vector<uint8_t> buffer(1 << 20);
    while (out >= 0) {
        ssize_t got = ::recv(in, buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || !SendAll(out, buffer.data(), size_t(got), Clock::now() + 10s)) break;
    }
    if (out >= 0) ::close(out);
    ::close(in);
}

// Where the ping's two ends run: the client is this thread, the server the host's reader thread
// or the echo thread.
struct Placement {
    const char* label;
    std::vector<int> client, server;  // empty: the scheduler's choice
};

bool Ping(BenchHost& host, const Placement& where, long iterations, Latency& hostLatency, Latency& rawLatency,
          std::string& error) {
    const std::vector<int> all = AllowedCpus();
    Pin(0, where.client.empty() ? all : where.client);
    // Before the connection, so that the host's reader thread starts where the server should be.
    PinProcess(host.Pid(), where.server.empty() ? all : where.server);
    int handheld = ConnectLoopback(kHandheldPort);
    uint16_t echoPort = 0;
    int listener = ListenLoopback(echoPort);
    if (handheld < 0 || listener < 0) {
        error = "could not connect";
        return false;
    }
    std::thread echo(EchoServer, listener, where.server);
    int raw = ConnectLoopback(echoPort);
    const uint8_t ping[3] = {LINK_PING, 0, 0};
    std::vector<double> hostTimes, rawTimes;
    bool ok = raw >= 0;
    if (!ok) error = "could not connect to the echo thread";
    // Warm both up, then take turns in blocks so that drifts of the machine hit both alike.
    for (int i = 0; ok && i < 200; ++i) ok = RoundTrip(handheld, ping) >= 0 && RoundTrip(raw, ping) >= 0;
    if (!ok && error.empty()) error = "no answer during the warm-up";
    constexpr long kBlock = 250;
    for (long done = 0; ok && done < iterations; done += kBlock) {
        for (int which = 0; ok && which < 2; ++which) {
            int fd = which == 0 ? handheld : raw;
            auto& times = which == 0 ? hostTimes : rawTimes;
            for (long i = 0; ok && i < std::min(kBlock, iterations - done); ++i) {
                double us = RoundTrip(fd, ping);
                if (us < 0) {
                    error = std::string(which == 0 ? "the host's" : "the echo thread's") +
                            (us == -1 ? " answer did not come within 5 s" : " answer was not 5,0,0");
                    ok = false;
                }
                times.push_back(us);
            }
        }
    }
    if (raw >= 0) ::close(raw);
    echo.join();
    ::close(listener);
    ::close(handheld);
    hostLatency = Summarise(hostTimes);
    rawLatency = Summarise(rawTimes);
    Pin(0, all);
    PinProcess(host.Pid(), all);
    return ok;
}

// Reads framed packets of `size` payload bytes from `fd` until `count` have come, checking each:
// command, form of the header, length, id byte (if `idByte` >= 0), and the sequence number at both
// ends of the payload. The payload's middle is not looked at.
bool ReceiveStream(int fd, int idByte, uint32_t size, long count, Clock::time_point deadline, std::string& error) {
    std::vector<uint8_t> buffer(1 << 20);
    const bool longForm = size >= PACKET_ESCAPE_LENGTH;
    const size_t header = (longForm ? 7 : 3) + (idByte >= 0 ? 1 : 0);
    const size_t packetSize = header + size;
    uint8_t front[16], back[4];  // the header with the payload's first 4 bytes; its last 4
    size_t offset = 0;           // within the current packet
    long packets = 0;
    auto fail = [&](const std::string& what) {
        error = "packet " + std::to_string(packets) + " of " + std::to_string(count) + ": " + what;
        return false;
    };
    while (packets < count) {
        ssize_t got = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (Clock::now() >= deadline) return fail("not there in time");
            pollfd wait{fd, POLLIN, 0};
            ::poll(&wait, 1, 100);
            continue;
        }
        if (got <= 0) return fail("the connection ended");
        for (size_t at = 0; at < size_t(got);) {
            if (offset < header + 4 || offset >= packetSize - 4) {
                if (offset < header + 4) front[offset] = buffer[at];
                else back[offset - (packetSize - 4)] = buffer[at];
                ++at;
                ++offset;
            } else {
                size_t skip = std::min(size_t(got) - at, packetSize - 4 - offset);
                at += skip;
                offset += skip;
            }
            if (offset == header) {
                const uint32_t length =
                    longForm ? uint32_t(front[3]) | uint32_t(front[4]) << 8 | uint32_t(front[5]) << 16 |
                                   uint32_t(front[6]) << 24
                             : uint32_t(front[1]) | uint32_t(front[2]) << 8;
                if (front[0] != kBulkCommand) return fail("command " + std::to_string(front[0]));
                if ((front[1] == 0xFF && front[2] == 0xFF) != longForm || length != size)
                    return fail("length " + std::to_string(length));
                if (idByte >= 0 && front[header - 1] != uint8_t(idByte))
                    return fail("id byte " + std::to_string(front[header - 1]));
            }
            if (offset == packetSize) {
                uint32_t first, last;
                std::memcpy(&first, front + header, 4);
                std::memcpy(&last, back, 4);
                if (first != uint32_t(packets) || last != ~uint32_t(packets))
                    return fail("sequence " + std::to_string(first) + "/" + std::to_string(~last));
                ++packets;
                offset = 0;
            }
        }
    }
    return true;
}

// Sends `count` packets of `size` payload bytes on `fd` (with the id byte if `idByte` >= 0); the
// payload starts with the sequence number and ends with its complement.
bool SendStream(int fd, int idByte, uint32_t size, long count, Clock::time_point deadline) {
    std::vector<uint8_t> body(size);
    for (size_t i = 0; i < size; ++i) body[i] = uint8_t(i * 7);
    Bytes packet = MakePacketBytes(kBulkCommand, body.data(), body.size(), idByte);
    const size_t header = packet.size() - size;
    for (long n = 0; n < count; ++n) {
        uint32_t seq = uint32_t(n), inv = ~seq;
        std::memcpy(packet.data() + header, &seq, 4);  // little-endian machines only, as the host
        std::memcpy(packet.data() + packet.size() - 4, &inv, 4);
        if (!SendAll(fd, packet.data(), packet.size(), deadline)) return false;
    }
    return true;
}

// Streams from `from` to `to` and times it from the first byte sent to the last byte read.
bool Stream(int from, int sendId, int to, int receiveId, uint32_t size, long count, double& mbPerS,
            std::string& error) {
    const Clock::time_point deadline = Clock::now() + 30s;
    std::atomic<bool> sent{true};
    const Clock::time_point t0 = Clock::now();
    std::thread sender([&] { sent = SendStream(from, sendId, size, count, deadline); });
    bool ok = ReceiveStream(to, receiveId, size, count, deadline, error);
    const double s = Seconds(Clock::now() - t0);
    if (!ok) ::shutdown(from, SHUT_RDWR);  // frees a sender stuck on a full connection
    sender.join();
    if (ok && !sent) {
        error = "sending failed";
        ok = false;
    }
    mbPerS = ok ? double(size) * double(count) / s / 1e6 : 0;
    return ok;
}

struct Relay {
    int handheld = -1, plugin = -1;
    int wireId = -1;
    ~Relay() { Close(); }
    void Close() {
        if (handheld >= 0) ::close(handheld);
        if (plugin >= 0) ::close(plugin);
        handheld = plugin = -1;
    }
};

// This program as a network plugin named BenchSink, and a handheld attached to it.
bool AttachRelay(Relay& relay, std::string& error) {
    relay.plugin = ConnectLoopback(kPluginPort);
    relay.handheld = ConnectLoopback(kHandheldPort);
    if (relay.plugin < 0 || relay.handheld < 0) {
        error = "could not connect to the host";
        return false;
    }
    const Clock::time_point deadline = Clock::now() + 10s;
    Bytes announce = MakePacketBytes(NP_PLUGIN_NAME, std::string(kSinkName), NP_NO_USER);
    if (!SendAll(relay.plugin, announce.data(), announce.size(), deadline)) {
        error = "could not announce the plugin";
        return false;
    }
    // The name is taken on the plugin link's thread: ask until the host knows it.
    Bytes connect = ConnectPacket(kSinkName, "bulk"), answer;
    for (;;) {
        if (!SendAll(relay.handheld, connect.data(), connect.size(), deadline) ||
            !RecvPacket(relay.handheld, false, answer, deadline)) {
            error = "no answer to the connect packet";
            return false;
        }
        if (answer == Bytes{LINK_ACCEPTED, 0, 0}) break;
        if (answer != Bytes{LINK_NO_PLUGIN, 0, 0}) {
            error = "unexpected answer to the connect packet, command " + std::to_string(answer[0]);
            return false;
        }
        if (Clock::now() >= deadline) {
            error = "the host never found " + std::string(kSinkName);
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    Bytes joined;
    if (!RecvPacket(relay.plugin, true, joined, deadline) || joined.size() != 8 || joined[0] != NP_USER_JOINED ||
        std::memcmp(joined.data() + 4, "bulk", 4) != 0) {
        error = "the plugin was not told of the user as 9,<id>,\"bulk\"";
        return false;
    }
    relay.wireId = joined[3];
    return true;
}

bool RawRelay(uint32_t size, long count, double& mbPerS, std::string& error) {
    uint16_t inPort = 0, sinkPort = 0;
    int listener = ListenLoopback(inPort), sinkListener = ListenLoopback(sinkPort);
    if (listener < 0 || sinkListener < 0) {
        error = "could not listen";
        return false;
    }
    std::thread forwarder(Forwarder, listener, sinkPort);
    int from = ConnectLoopback(inPort);
    int to = AcceptWithin(sinkListener, 10s);
    bool ok = from >= 0 && to >= 0;
    if (!ok) error = "the forwarder did not connect";
    ok = ok && Stream(from, -1, to, -1, size, count, mbPerS, error);
    if (from >= 0) ::close(from);  // the forwarder ends with its sender
    forwarder.join();
    if (to >= 0) ::close(to);
    ::close(listener);
    ::close(sinkListener);
    return ok;
}

}  // namespace

double Median(std::vector<double> values) { return Quantile(values, 0.5); }

int main(int argc, char** argv) {
    Options options(argc, argv);
    for (auto& [name, value] : options.values) {
        if (name != "pings" && name != "relay-mb" && name != "repeat") {
            std::fprintf(stderr, "usage: tavolin_net_bench [--pings=5000] [--relay-mb=256] [--repeat=3]\n");
            return 2;
        }
    }
    const long pings = std::max(250L, options.Int("pings", 5000));
    const long relayMb = std::max(1L, options.Int("relay-mb", 256));
    const long repeat = std::max(1L, options.Int("repeat", 3));
    RaiseFileLimit();
    const Clock::time_point start = Clock::now();
    const MachineTicks machineBefore = ReadMachineTicks();

    BenchHost host;
    std::string error;
    if (!host.Start(error)) {
        std::fprintf(stderr, "tavolin_net_bench: %s\n", error.c_str());
        return 1;
    }
    bool ok = true;

    // A wake-up on another core costs much more than a switch on the same one, and the scheduler
    // may do either; so the ping runs three ways.
    const std::vector<int> cpus = AllowedCpus();
    std::vector<Placement> placements{{"scheduler's choice", {}, {}}};
    if (!cpus.empty()) placements.push_back({"one core", {cpus[0]}, {cpus[0]}});
    if (cpus.size() >= 2) placements.push_back({"two cores", {cpus[0]}, {cpus[1]}});
    std::printf("ping round trip, %ld each, host and raw taking turns (microseconds):\n", pings);
    std::printf("  %-20s %-10s %9s %9s %9s\n", "client/server on", "", "p50", "p99", "mean");
    for (const Placement& where : placements) {
        Latency viaHost, raw;
        if (!Ping(host, where, pings, viaHost, raw, error)) {
            std::printf("ping FAILED (%s): %s\n", where.label, error.c_str());
            ok = false;
            break;
        }
        std::printf("  %-20s %-10s %9.1f %9.1f %9.1f\n", where.label, "host", viaHost.p50, viaHost.p99, viaHost.mean);
        std::printf("  %-20s %-10s %9.1f %9.1f %9.1f\n", "", "raw echo", raw.p50, raw.p99, raw.mean);
        std::printf("  %-20s %-10s %9.2f %9.2f %9.2f\n", "", "host/raw", viaHost.p50 / raw.p50, viaHost.p99 / raw.p99,
                    viaHost.mean / raw.mean);
        std::fflush(stdout);
    }

    Relay relay;
    if (ok && !AttachRelay(relay, error)) {
        std::printf("relay FAILED: %s\n", error.c_str());
        ok = false;
    }
    if (ok) {
        std::printf("relay throughput, %ld MB per run, median of %ld (MB/s of payload, 10^6 bytes/s):\n", relayMb,
                    repeat);
        std::printf("  %-20s %12s %12s %12s %9s %9s\n", "payload", "to plugin", "to handheld", "raw", "to/raw",
                    "back/raw");
    }
    // Processor time per MB of payload for each direction and the raw forwarder, the host's and this
    // program's (its sender and receiver; and the forwarder in the raw case): on cores shared by
    // every thread the total is what bounds the rate.
    struct CpuPerMb {
        std::vector<double> host, bench;
    };
    std::vector<std::pair<std::string, CpuPerMb[3]>> cpuRows;
    for (uint32_t size : {60000u, 65536u, 1048576u}) {
        if (!ok) break;
        const long count = std::max(8L, long(relayMb * 1000000 / size));
        const double mb = double(size) * double(count) / 1e6;
        std::vector<double> toPlugin, toHandheld, direct;
        CpuPerMb cpu[3];
        auto timed = [&](int which, const std::function<bool()>& run) {
            const double host0 = ProcessCpuSeconds(host.Pid()), own0 = OwnCpuSeconds();
            const bool done = run();
            cpu[which].host.push_back((ProcessCpuSeconds(host.Pid()) - host0) / mb * 1e6);
            cpu[which].bench.push_back((OwnCpuSeconds() - own0) / mb * 1e6);
            return done;
        };
        for (long r = 0; ok && r < repeat; ++r) {
            double a = 0, b = 0, c = 0;
            std::string what;
            if (!timed(0, [&] { return Stream(relay.handheld, -1, relay.plugin, relay.wireId, size, count, a, error); }))
                what = "to plugin";
            else if (!timed(1, [&] { return Stream(relay.plugin, relay.wireId, relay.handheld, -1, size, count, b, error); }))
                what = "to handheld";
            else if (!timed(2, [&] { return RawRelay(size, count, c, error); })) what = "raw";
            if (!what.empty()) {
                std::printf("relay FAILED (%u bytes, %s): %s\n", size, what.c_str(), error.c_str());
                ok = false;
            }
            toPlugin.push_back(a);
            toHandheld.push_back(b);
            direct.push_back(c);
        }
        if (!ok) break;
        const double a = Median(toPlugin), b = Median(toHandheld), c = Median(direct);
        const std::string label = std::to_string(size) + (size >= PACKET_ESCAPE_LENGTH ? " (7-byte hdr)" : " (3-byte hdr)");
        std::printf("  %-20s %12.0f %12.0f %12.0f %9.2f %9.2f\n", label.c_str(), a, b, c, a / c, b / c);
        std::fflush(stdout);
        cpuRows.emplace_back();
        cpuRows.back().first = label;
        for (int i = 0; i < 3; ++i) cpuRows.back().second[i] = cpu[i];
    }
    if (ok && !cpuRows.empty()) {
        std::printf("relay processor time, median of %ld (microseconds per MB of payload, host + this program):\n",
                    repeat);
        std::printf("  %-20s %17s %17s %17s\n", "payload", "to plugin", "to handheld", "raw");
        for (auto& [label, cpu] : cpuRows) {
            std::printf("  %-20s", label.c_str());
            for (int i = 0; i < 3; ++i) {
                const double h = Median(cpu[i].host), own = Median(cpu[i].bench);
                std::printf(" %5.0f + %4.0f=%4.0f", h, own, h + own);
            }
            std::printf("\n");
        }
    }
    relay.Close();

    const int status = host.Stop();
    if (status != 0) {
        std::printf("the host's exit status on SIGTERM was %d\n", status);
        ok = false;
    }
    if (!ok) {
        std::string said = host.Errors();
        if (said.size() > 4000) said = "..." + said.substr(said.size() - 4000);
        std::printf("host's standard error:\n%s\n", said.c_str());
    }
    std::printf("tavolin_net_bench: %s in %.1f s; %.0f%% of the machine's time stolen by its hypervisor\n",
                ok ? "done" : "FAILED", Seconds(Clock::now() - start), 100 * StolenShare(machineBefore, ReadMachineTicks()));
    return ok ? 0 : 1;
}
