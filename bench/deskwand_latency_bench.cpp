// How long a stroke on DeskWand's pad takes to move the PC's pointer: the real deskwand program on
// an Xvfb of its own, its pad dragged through XTest, through its link, a real host and WandServe
// to the pointer of a second Xvfb; beside the handheld link alone, WAND_MOVE sent by this process
// on the link library to the same host and plugin. Each move waits for its arrival before the next
// (the pad would merge moves that queue up), and the two paths take turns. Prints p50 and p99 of
// each and their ratio.
//
//   tavolin_deskwand_latency_bench [moves]      (default 400 each)
//
// It starts and stops its own displays, host and deskwand; every wait has a deadline.
#include <X11/Xlib.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "child_process.h"
#include "handheld_link.h"
#include "host_directory.h"
#include "host_instance.h"
#include "pointer_arrival.h"
#include "wand_link.h"
#include "registry.h"
#include "wand_commands.h"
#include "x_hand.h"
#include "xvfb_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kWidth = 1024, kHeight = 768;
constexpr auto kLostAfter = 2s;
// Moves per stroke on the pad, each this many pixels; the stroke is lifted and the next goes back.
constexpr int kStrokeMoves = 12;
constexpr int kStep = 4;

int Fail(const std::string& why) {
    std::fprintf(stderr, "tavolin_deskwand_latency_bench: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t moves = argc > 1 ? size_t(std::max(10, std::atoi(argv[1]))) : 400;

    XvfbServer padScreen(640, 480);
    XvfbServer pcScreen(kWidth, kHeight);
    if (!padScreen.Running() || !pcScreen.Running()) return Fail(padScreen.Error() + pcScreen.Error());
    Display* observer = bench::OpenPointerObserver(pcScreen.Name());
    if (!observer) return Fail("cannot open " + pcScreen.Name());

    HostInstance instance({"WandServe"});
    std::string error;
    std::unique_ptr<ChildProcess> host = bench::StartListeningHost(instance, {"DISPLAY=" + pcScreen.Name()}, error);
    if (!host) return Fail(error);

    // The handhelds' settings: DeskWand's over the network to this machine, and the device name
    // both use, in a folder of their own.
    TempHostDirectory handheldConfig, padRuntime;
    setenv("XDG_CONFIG_HOME", handheldConfig.Path().c_str(), 1);
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Tavolin\\DeskWand", &key, nullptr) != ERROR_SUCCESS)
        return Fail("cannot write DeskWand's settings");
    const BYTE network[4] = {CONN_NETWORK, 0, 0, 0};
    RegSetValueExA(key, "ConnType", REG_BINARY, network, 4);
    RegSetValueExA(key, "Hostname", REG_SZ, reinterpret_cast<const BYTE*>("127.0.0.1"), 10);
    RegCloseKey(key);
    ChildProcess deskwand(BuiltHostDirectory() + "deskwand", {},
                          {"DISPLAY=" + padScreen.Name(), "XDG_CONFIG_HOME=" + handheldConfig.Path(),
                           "XDG_RUNTIME_DIR=" + padRuntime.Path(), "TAVOLIN_UI=headless"});

    LinkContext link;
    if (!bench::ConnectToWandServe(link, error)) return Fail(error + ":\n" + host->Errors());

    XHand hand(padScreen.Name());
    std::optional<XHand::Point> window;
    for (auto deadline = Clock::now() + 20s; !(window = hand.WindowAt("DeskWand"));) {
        if (Clock::now() > deadline) return Fail("deskwand showed no window:\n" + deskwand.Errors());
    }
    const XHand::Point pen{window->first + 60, window->second + 120};

    // Until the host has let the pad in, its strokes go nowhere.
    const XHand::Point rest = bench::PointerOf(observer);
    for (auto deadline = Clock::now() + 20s; bench::PointerOf(observer) == rest;) {
        hand.MoveTo(pen);
        hand.Button(true);
        hand.MoveTo({pen.first + 8, pen.second});
        hand.Button(false);
        if (Clock::now() > deadline) return Fail("the pad never moved the pointer:\n" + deskwand.Errors());
    }
    // Strokes still on their way land first: the pointer rests for 300 ms.
    XHand::Point at;
    do {
        at = bench::PointerOf(observer);
        bench::WaitForPointerAt(observer, -1, -1, Clock::now(), 300ms);
    } while (bench::PointerOf(observer) != at);

    // One stroke of the pad, with one link move after each of its moves; the PC's pointer goes
    // `direction` and back with the next stroke, so it stays on the screen.
    std::vector<double> padTimes, linkTimes;
    auto stroke = [&](int direction, bool keep) -> bool {
        hand.MoveTo(pen);
        hand.Button(true);
        for (int i = 1; i <= kStrokeMoves; ++i) {
            // The averager's mean of the last four moves, doubled by WandServe.
            const int mean = std::min(i, 4) * kStep / 4;
            at.first += direction * 2 * mean;
            auto start = Clock::now();
            hand.MoveTo({pen.first + direction * kStep * i, pen.second});
            const double viaPad = bench::WaitForPointerAt(observer, at.first, at.second, start, kLostAfter);
            at.first += direction * 2 * kStep;
            const BYTE delta[2] = {BYTE(direction * kStep), 0};
            start = Clock::now();
            if (!LinkSend(&link, WAND_MOVE, delta, 2)) return false;
            const double viaLink = bench::WaitForPointerAt(observer, at.first, at.second, start, kLostAfter);
            if (viaPad < 0 || viaLink < 0) return false;
            if (keep && padTimes.size() < moves) {
                padTimes.push_back(viaPad);
                linkTimes.push_back(viaLink);
            }
        }
        hand.Button(false);
        return true;
    };
    // Warm-up, then the measured strokes.
    for (int i = 0; i < 4; ++i) {
        if (!stroke(i % 2 ? -1 : 1, false)) return Fail("a warm-up move was lost");
    }
    for (int i = 0; padTimes.size() < moves; ++i) {
        if (!stroke(i % 2 ? -1 : 1, true)) return Fail("a move did not arrive within 2 s:\n" + deskwand.Errors());
    }

    LinkClose(&link);
    deskwand.Signal(SIGTERM);
    const int padStatus = deskwand.WaitForExit();
    host->Signal(SIGTERM);
    const int hostStatus = host->WaitForExit();
    XCloseDisplay(observer);

    const bench::Figures padFigures = bench::Percentiles(padTimes), linkFigures = bench::Percentiles(linkTimes);
    std::printf("pointer move to arrival on the PC's X display, %zu moves each (microseconds)\n", moves);
    bench::PrintFigures("pad stroke -> deskwand -> host -> WandServe", padFigures, 46);
    bench::PrintFigures("handheld link -> host -> WandServe", linkFigures, 46);
    bench::PrintRatio("ratio deskwand/link", padFigures, linkFigures, 46);
    if (padStatus != 0) return Fail("deskwand ended with status " + std::to_string(padStatus));
    if (hostStatus != 0) return Fail("the host ended with status " + std::to_string(hostStatus));
    return 0;
}
