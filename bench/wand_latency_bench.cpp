// How long a pointer move takes from the handheld to the screen: WAND_MOVE_TO sent on a handheld's
// link (the link library over TCP) through a real host and WandServe to the pointer of an Xvfb,
// beside the same move made directly with XTest in this process. Each move's arrival is seen as
// the root window's motion event on a connection of its own. Prints p50 and p99 of both and their
// ratio.
//
//   tavolin_wand_latency_bench [moves]      (default 400)
//
// It starts and stops its own Xvfb and host; every wait has a deadline, so it ends by itself.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "host_directory.h"
#include "host_instance.h"
#include "handheld_link.h"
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

// Microseconds from `start` until the root window hears of the pointer at the target; negative
// when it never gets there. The observer waits on its connection rather than asking the server
// again and again, so it does not slow the server it measures.
double WaitForArrival(Display* observer, const Target& t, Clock::time_point start) {
    for (;;) {
        while (XPending(observer)) {
            XEvent event;
            XNextEvent(observer, &event);
            if (event.type == MotionNotify && event.xmotion.x_root == t.px && event.xmotion.y_root == t.py)
                return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        }
        auto left = kLostAfter - (Clock::now() - start);
        if (left <= Clock::duration::zero()) return -1;
        pollfd fd{ConnectionNumber(observer), POLLIN, 0};
        ::poll(&fd, 1, int(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    }
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    size_t at = size_t(p * double(v.size() - 1) + 0.5);
    return v[std::min(at, v.size() - 1)];
}

// Whether the host's handheld port could be bound now (the other benchmarks take it too).
bool HandheldPortFree() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(LINK_HOST_PORT);
    bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

int Fail(const std::string& why) {
    std::fprintf(stderr, "tavolin_wand_latency_bench: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    size_t moves = argc > 1 ? size_t(std::max(10, std::atoi(argv[1]))) : 400;

    XvfbServer server(kWidth, kHeight);
    if (!server.Running()) return Fail(server.Error());
    Display* observer = XOpenDisplay(server.Name().c_str());
    Display* direct = XOpenDisplay(server.Name().c_str());
    if (!observer || !direct) return Fail("cannot open " + server.Name());
    XSelectInput(observer, DefaultRootWindow(observer), PointerMotionMask);
    XSync(observer, False);

    for (auto deadline = Clock::now() + 60s; !HandheldPortFree(); std::this_thread::sleep_for(100ms)) {
        if (Clock::now() > deadline) return Fail("port 4343 stayed taken by another program");
    }
    HostInstance instance({"WandServe"});
    instance.SeedSettings({DwordLine("AllowNetworking", 1), DwordLine("AutoCloseHotSync", 0)});
    auto host = instance.Start({}, {"DISPLAY=" + server.Name()});
    // With no port to open, the host ends its start-up in the Add Port dialog.
    if (!host->WaitForError("Dialog: ")) return Fail("the host did not start:\n" + host->Errors());
    if (host->Errors().find("Server Socket") != std::string::npos)
        return Fail("port 4343 is taken by another program:\n" + host->Errors());

    // The handheld's settings (its device name) go to a folder of their own.
    TempHostDirectory handheldConfig;
    setenv("XDG_CONFIG_HOME", handheldConfig.Path().c_str(), 1);
    LinkContext link;
    if (!LinkOpen(&link, "WandServe", CONN_NETWORK, "127.0.0.1")) return Fail("the link did not open");
    for (auto deadline = Clock::now() + 10s; !link.connected;) {
        DWORD length = 0;
        LinkReadHeader(&link, &length, 1);
        if (Clock::now() > deadline) return Fail("WandServe did not accept:\n" + host->Errors());
    }

    auto viaHost = [&](const Target& t) {
        const BYTE xy[4] = {BYTE(t.x), BYTE(t.x >> 8), BYTE(t.y), BYTE(t.y >> 8)};
        auto start = Clock::now();
        if (!LinkSend(&link, WAND_MOVE_TO, xy, 4)) return -1.0;
        return WaitForArrival(observer, t, start);
    };
    auto viaXTest = [&](const Target& t) {
        auto start = Clock::now();
        XTestFakeMotionEvent(direct, DefaultScreen(direct), t.px, t.py, CurrentTime);
        XSync(direct, False);
        return WaitForArrival(observer, t, start);
    };

    // Warm-up: the plugin's first move opens its display, the first of all wakes everything.
    std::vector<Target> targets = Targets(2 * moves + 40);
    size_t next = 0;
    for (int i = 0; i < 20; ++i) {
        if (viaHost(targets[next++]) < 0 || viaXTest(targets[next++]) < 0) return Fail("a warm-up move was lost");
    }
    // The two paths take turns, so drift in the machine's load falls on both alike.
    std::vector<double> hostTimes, directTimes;
    for (size_t i = 0; i < moves; ++i) {
        double h = viaHost(targets[next++]);
        double d = viaXTest(targets[next++]);
        if (h < 0 || d < 0) return Fail("a move did not arrive within 2 s");
        hostTimes.push_back(h);
        directTimes.push_back(d);
    }

    LinkClose(&link);
    host->Signal(SIGTERM);
    int status = host->WaitForExit();
    XCloseDisplay(direct);
    XCloseDisplay(observer);

    double hostP50 = Percentile(hostTimes, 0.50), hostP99 = Percentile(hostTimes, 0.99);
    double directP50 = Percentile(directTimes, 0.50), directP99 = Percentile(directTimes, 0.99);
    std::printf("pointer move to arrival on the X display, %zu moves each (microseconds)\n", moves);
    std::printf("  %-44s p50 %8.1f   p99 %8.1f\n", "handheld link -> host -> WandServe -> XTest", hostP50, hostP99);
    std::printf("  %-44s p50 %8.1f   p99 %8.1f\n", "XTestFakeMotionEvent + XSync in process", directP50, directP99);
    std::printf("  ratio host/direct                            p50 %8.2f   p99 %8.2f\n", hostP50 / directP50,
                hostP99 / directP99);
    if (status != 0) return Fail("the host ended with status " + std::to_string(status) + ":\n" + host->Errors());
    return 0;
}
