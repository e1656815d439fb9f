// How long a pointer move takes from the handheld to the screen: WAND_MOVE_TO sent on a handheld's
// link (the link library over TCP) through a real host and WandServe to the pointer of an Xvfb,
// beside the fair baseline, the same packet bytes on a raw loopback TCP connection to a thread of
// this process that makes the move itself with XTest, and beside a direct XTest move with no
// network at all. Each move's arrival is seen as the root window's motion event on a connection of
// its own. Prints p50 and p99 of each and the host path's ratios to the other two.
//
//   tavolin_wand_latency_bench [moves]      (default 400)
//
// It starts and stops its own Xvfb and host; every wait has a deadline, so it ends by itself.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "host_directory.h"
#include "host_instance.h"
#include "handheld_link.h"
#include "pointer_arrival.h"
#include "wand_link.h"
#include "wand_commands.h"
#include "xvfb_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kWidth = 1024, kHeight = 768;
// A move that has not arrived by then is taken as lost and ends the run with an error.
constexpr auto kLostAfter = 2s;

struct Target {
    uint16_t x, y;  // normalised
    int px, py;     // where the pointer lands
};

int Pixel(uint16_t v, int pixels) { return int((int64_t(v) * (pixels - 1) + 32767) / 65535); }

// Targets that each differ from the one before, spread over the screen.
std::vector<Target> Targets(size_t count) {
    std::vector<Target> targets;
    uint32_t seed = 12345;
    while (targets.size() < count) {
        seed = seed * 1103515245u + 12345u;
        uint16_t x = uint16_t(seed >> 8), y = uint16_t(seed >> 16 ^ seed);
        Target t{x, y, Pixel(x, kWidth), Pixel(y, kHeight)};
        if (!targets.empty() && targets.back().px == t.px && targets.back().py == t.py) continue;
        targets.push_back(t);
    }
    return targets;
}

double WaitForArrival(Display* observer, const Target& t, Clock::time_point start) {
    return bench::WaitForPointerAt(observer, t.px, t.py, start, kLostAfter);
}

// Reads exactly `length` bytes; false when the connection ends.
bool ReadFull(int fd, uint8_t* data, size_t length) {
    while (length > 0) {
        ssize_t got = ::recv(fd, data, length, MSG_WAITALL);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) continue;
            return false;
        }
        data += got;
        length -= size_t(got);
    }
    return true;
}

// The fair baseline: the least that any program taking pointer moves over TCP does. A thread of
// its own reads each packet from a loopback connection, header then payload, and makes the move
// with XTest, flushed at once as WandServe does: no host, no plugin, one thread between the
// sender and the X server.
class RawTcpMover {
public:
    explicit RawTcpMover(const std::string& displayName) {
        uint16_t port = 0;
        int listener = bench::ListenLoopback(port);
        m_display = XOpenDisplay(displayName.c_str());
        if (listener < 0 || !m_display) {
            if (listener >= 0) ::close(listener);
            return;
        }
        m_sender = bench::ConnectLoopback(port);
        m_receiver = bench::AcceptWithin(listener, std::chrono::seconds(5));
        ::close(listener);
        if (m_sender >= 0 && m_receiver >= 0) m_thread = std::thread([this] { Serve(); });
    }
    ~RawTcpMover() {
        // The receiver reads the end of the stream and returns.
        if (m_sender >= 0) ::shutdown(m_sender, SHUT_WR);
        if (m_thread.joinable()) m_thread.join();
        for (int fd : {m_sender, m_receiver}) {
            if (fd >= 0) ::close(fd);
        }
        if (m_display) XCloseDisplay(m_display);
    }
    RawTcpMover(const RawTcpMover&) = delete;
    RawTcpMover& operator=(const RawTcpMover&) = delete;

    bool Ready() const { return m_thread.joinable(); }
    // The bytes the handheld's link sends for the move.
    bool Send(const Target& t) {
        const uint8_t xy[4] = {uint8_t(t.x), uint8_t(t.x >> 8), uint8_t(t.y), uint8_t(t.y >> 8)};
        Bytes packet = MakePacketBytes(WAND_MOVE_TO, xy, sizeof xy);
        return ::send(m_sender, packet.data(), packet.size(), MSG_NOSIGNAL) == ssize_t(packet.size());
    }

private:
    void Serve() {
        int screen = DefaultScreen(m_display);
        int width = DisplayWidth(m_display, screen), height = DisplayHeight(m_display, screen);
        for (;;) {
            uint8_t header[3];
            if (!ReadFull(m_receiver, header, sizeof header)) return;
            size_t length = size_t(header[1]) | size_t(header[2]) << 8;
            if (!ReadFull(m_receiver, m_payload.data(), length)) return;
            if (header[0] != WAND_MOVE_TO || length < 4) continue;
            int x = Pixel(uint16_t(m_payload[0] | m_payload[1] << 8), width);
            int y = Pixel(uint16_t(m_payload[2] | m_payload[3] << 8), height);
            XTestFakeMotionEvent(m_display, screen, x, y, CurrentTime);
            XFlush(m_display);
        }
    }

    Display* m_display = nullptr;
    int m_sender = -1, m_receiver = -1;
    std::array<uint8_t, 65535> m_payload{};
    std::thread m_thread;
};

int Fail(const std::string& why) {
    std::fprintf(stderr, "tavolin_wand_latency_bench: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    size_t moves = argc > 1 ? size_t(std::max(10, std::atoi(argv[1]))) : 400;

    XvfbServer server(kWidth, kHeight);
    if (!server.Running()) return Fail(server.Error());
    Display* observer = bench::OpenPointerObserver(server.Name());
    Display* direct = XOpenDisplay(server.Name().c_str());
    if (!observer || !direct) return Fail("cannot open " + server.Name());
    RawTcpMover raw(server.Name());
    if (!raw.Ready()) return Fail("the raw loopback receiver did not start");

    HostInstance instance({"WandServe"});
    std::string error;
    std::unique_ptr<ChildProcess> host = bench::StartListeningHost(instance, {"DISPLAY=" + server.Name()}, error);
    if (!host) return Fail(error);

    // The handheld's settings (its device name) go to a folder of their own.
    TempHostDirectory handheldConfig;
    setenv("XDG_CONFIG_HOME", handheldConfig.Path().c_str(), 1);
    LinkContext link;
    if (!bench::ConnectToWandServe(link, error)) return Fail(error + ":\n" + host->Errors());

    auto viaHost = [&](const Target& t) {
        const BYTE xy[4] = {BYTE(t.x), BYTE(t.x >> 8), BYTE(t.y), BYTE(t.y >> 8)};
        auto start = Clock::now();
        if (!LinkSend(&link, WAND_MOVE_TO, xy, 4)) return -1.0;
        return WaitForArrival(observer, t, start);
    };
    auto viaRawTcp = [&](const Target& t) {
        auto start = Clock::now();
        if (!raw.Send(t)) return -1.0;
        return WaitForArrival(observer, t, start);
    };
    auto viaXTest = [&](const Target& t) {
        auto start = Clock::now();
        XTestFakeMotionEvent(direct, DefaultScreen(direct), t.px, t.py, CurrentTime);
        XSync(direct, False);
        return WaitForArrival(observer, t, start);
    };

    // Warm-up: the plugin's first move opens its display, the first of all wakes everything.
    std::vector<Target> targets = Targets(3 * moves + 60);
    size_t next = 0;
    for (int i = 0; i < 20; ++i) {
        if (viaHost(targets[next++]) < 0 || viaRawTcp(targets[next++]) < 0 || viaXTest(targets[next++]) < 0)
            return Fail("a warm-up move was lost");
    }
    // The paths take turns, so drift in the machine's load falls on all alike.
    std::vector<double> hostTimes, rawTimes, directTimes;
    for (size_t i = 0; i < moves; ++i) {
        double h = viaHost(targets[next++]);
        double r = viaRawTcp(targets[next++]);
        double d = viaXTest(targets[next++]);
        if (h < 0 || r < 0 || d < 0) return Fail("a move did not arrive within 2 s");
        hostTimes.push_back(h);
        rawTimes.push_back(r);
        directTimes.push_back(d);
    }

    LinkClose(&link);
    host->Signal(SIGTERM);
    int status = host->WaitForExit();
    XCloseDisplay(direct);
    XCloseDisplay(observer);

    bench::Figures viaHostFigures = bench::Percentiles(hostTimes), rawFigures = bench::Percentiles(rawTimes),
            directFigures = bench::Percentiles(directTimes);
    std::printf("pointer move to arrival on the X display, %zu moves each (microseconds)\n", moves);
    bench::PrintFigures("handheld link -> host -> WandServe -> XTest", viaHostFigures, 46);
    bench::PrintFigures("raw loopback TCP -> receiver thread -> XTest", rawFigures, 46);
    bench::PrintFigures("XTestFakeMotionEvent + XSync in process", directFigures, 46);
    bench::PrintRatio("ratio host/raw TCP", viaHostFigures, rawFigures, 46);
    bench::PrintRatio("ratio host/direct", viaHostFigures, directFigures, 46);
    if (status != 0) return Fail("the host ended with status " + std::to_string(status) + ":\n" + host->Errors());
    return 0;
}
