// tavolin_web_relay_bench: packets to the Echo plugin and back through a phone's WebSocket link,
// beside the same through a TCP handheld's link, in one run of one host.
//
// For 16-byte and 64 KiB payloads, each link keeps a window of packets in flight to Echo and
// reads every echo back, checked; MB/s of payload (10^6 bytes/s) each way, taken in alternating
// rounds so that drifts of the machine hit both alike; web/tcp is the ratio of the medians. For
// each link, the processor time a packet took in the host, in its main thread and at this end.
// Takes the host's ports 4343 and 4380 while it runs. Options: --rounds=N (default 5),
// --payload=16 or --payload=65536 for one size only (to profile it).
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "bench_support.h"
#include "handheld_client.h"
#include "paired_devices.h"
#include "scoped_env.h"
#include "web_link.h"
#include "web_socket_client.h"

using namespace bench;
using namespace std::chrono_literals;

namespace {

constexpr uint8_t kEchoed = 0x50;
constexpr int kWindow = 16;

struct Size {
    const char* label;
    size_t payload;
    int packets;
};

// Sends `packets` copies through `send` with at most kWindow unanswered, taking each echo with
// `receive`; MB/s of payload, or negative when an echo was lost or altered.
template <class Send, class Receive>
double Stream(const Bytes& packet, int packets, Send send, Receive receive) {
    const Clock::time_point t0 = Clock::now();
    int sent = 0, back = 0;
    while (back < packets) {
        while (sent < packets && sent - back < kWindow) {
            if (!send(packet)) return -1;
            ++sent;
        }
        std::optional<Bytes> echo = receive();
        if (!echo || *echo != packet) return -2;
        ++back;
    }
    const double seconds = Seconds(Clock::now() - t0);
    return double(packet.size() - 3) * packets / seconds / 1e6;
}

double Median(std::vector<double> values) { return values.empty() ? 0 : Quantile(values, 0.5); }

// Processor time spent on one link's rounds: the host's, its main thread's (which runs the web
// link) and this program's (the phone's or the handheld's end), beside the wall-clock time.
struct Cost {
    double host = 0, mainThread = 0, own = 0, wall = 0;
    long packets = 0;
};

double MainThreadCpuSeconds(pid_t host) {
    for (const auto& [thread, seconds] : ThreadCpuSeconds(host)) {
        if (thread == host) return seconds;
    }
    return 0;
}

// Runs `round` and adds what it cost to `cost`.
template <class Round>
double Measured(pid_t host, Cost& cost, long packets, Round round) {
    const double host0 = ProcessCpuSeconds(host), main0 = MainThreadCpuSeconds(host), own0 = OwnCpuSeconds();
    const Clock::time_point t0 = Clock::now();
    const double rate = round();
    cost.wall += Seconds(Clock::now() - t0);
    cost.host += ProcessCpuSeconds(host) - host0;
    cost.mainThread += MainThreadCpuSeconds(host) - main0;
    cost.own += OwnCpuSeconds() - own0;
    cost.packets += packets;
    return rate;
}

void PrintCost(const char* link, const Cost& cost) {
    const double perPacket = 1e6 / double(std::max(cost.packets, 1L));
    std::printf("          %s: us of processor a packet: host %.1f (main thread %.1f, busy %.0f%% of the time), "
                "this end %.1f\n",
                link, cost.host * perPacket, cost.mainThread * perPacket,
                cost.wall > 0 ? 100 * cost.mainThread / cost.wall : 0.0, cost.own * perPacket);
}

}  // namespace

int main(int argc, char** argv) {
    Options options(argc, argv);
    const int rounds = int(options.Int("rounds", 5));
    const long onlyPayload = options.Int("payload", 0);
    RaiseFileLimit();

    HostInstance instance({"Echo"});
    instance.SeedSettings({DwordLine("AllowNetworking", 1), DwordLine("AllowWeb", 1), DwordLine("AutoCloseHotSync", 0)});
    std::string cookie;
    {
        ScopedEnv env;
        env.Set("XDG_CONFIG_HOME", instance.ConfigHome().c_str());
        cookie = CPairedDevices(PAIRED_PHONES_KEY).Pair("Bench", std::time(nullptr)).value_or("");
    }
    if (!WaitForFreePort(kHandheldPort, 60s) || !WaitForFreePort(4380, 60s)) {
        std::fprintf(stderr, "web relay: ports 4343 and 4380 stayed taken by another program\n");
        return 1;
    }
    std::unique_ptr<ChildProcess> host = instance.Start();
    if (!host->WaitForError("Dialog: ") || host->Errors().find("Can't") != std::string::npos) {
        std::fprintf(stderr, "web relay: the host did not come up listening:\n%s", host->Errors().c_str());
        return 1;
    }

    HandheldClient tcp = HandheldClient::Tcp(kHandheldPort);
    tcp.Send(ConnectPacket("Echo", "Desk"));
    WebSocketClient web({"127.0.0.1", 4380}, {"/ws", "https://127.0.0.1:4380", std::string(DEVICE_COOKIE_NAME) + "=" + cookie});
    web.SendBinary(ConnectPacket("Echo", "Phone"));
    if (!tcp.ReceiveCommand('J') || !web.ReceiveCommand('J')) {
        std::fprintf(stderr, "web relay: the links did not reach Echo:\n%s", host->Errors().c_str());
        return 1;
    }

    int status = 0;
    std::printf("web relay: Echo round trips, window %d, %d rounds, MB/s of payload\n", kWindow, rounds);
    for (const Size& size : {Size{"16 B", 16, 20000}, Size{"64 KiB", 65536, 1000}}) {
        if (onlyPayload && size_t(onlyPayload) != size.payload) continue;
        const Bytes packet = MakePacketBytes(kEchoed, Bytes(size.payload, 0x5A));
        std::vector<double> tcpRates, webRates;
        Cost tcpCost, webCost;
        for (int round = 0; round < rounds; ++round) {
            tcpRates.push_back(Measured(host->Pid(), tcpCost, size.packets, [&] {
                return Stream(packet, size.packets, [&](const Bytes& p) { return tcp.Send(p); },
                              [&] { return tcp.ReceiveCommand(kEchoed, 10s); });
            }));
            webRates.push_back(Measured(host->Pid(), webCost, size.packets, [&] {
                return Stream(packet, size.packets, [&](const Bytes& p) { return web.SendBinary(p); },
                              [&] { return web.ReceiveCommand(kEchoed, 10s); });
            }));
            if (tcpRates.back() < 0 || webRates.back() < 0) {
                std::fprintf(stderr, "web relay: an echo was lost or altered (%s)\n", size.label);
                status = 1;
                break;
            }
        }
        if (status) break;
        const double tcpMedian = Median(tcpRates), webMedian = Median(webRates);
        std::printf("  %-7s tcp %9.2f  web %9.2f  web/tcp %.2f\n", size.label, tcpMedian, webMedian,
                    tcpMedian > 0 ? webMedian / tcpMedian : 0.0);
        PrintCost("tcp", tcpCost);
        PrintCost("web", webCost);
    }
    host->Signal(SIGTERM);
    if (host->WaitForExit() != 0) status = 1;
    return status;
}
