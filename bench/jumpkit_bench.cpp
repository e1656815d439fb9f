// How quickly Jumpkit answers through the real host: QUERY to its APP answer, and APP to the named
// program's window being the active one, on an Xvfb managed by jwm with two test clients; beside
// the bare X round trips of the same queries made in this process. Prints p50 and p99 of each and
// the host path's ratios.
//
//   tavolin_jumpkit_bench [rounds]      (default 200)
//
// It starts and stops its own Xvfb, window manager, clients and host (which takes the handheld
// port 4343); every wait has a deadline, so it ends by itself.
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "handheld_client.h"
#include "host_directory.h"
#include "host_instance.h"
#include "jumpkit_commands.h"
#include "wait.h"
#include "window_manager.h"
#include "x_windows.h"
#include "xvfb_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

int Fail(const std::string& why) {
    std::fprintf(stderr, "tavolin_jumpkit_bench: %s\n", why.c_str());
    return 1;
}

Bytes App(const std::string& path) {
    Bytes payload(path.begin(), path.end());
    payload.push_back(0);
    return MakePacketBytes(JUMPKIT_APP, payload);
}

// What the plugin asks of the server and /proc for a QUERY, made here directly.
std::string QueryInProcess(XWindows& windows) {
    return ProgramPathOfProcess(windows.OwnerProcess(windows.FrontWindow()));
}

// What the plugin does for an APP of a running program: the managed windows' programs, then the
// activation.
void RaiseInProcess(XWindows& windows, const std::string& path) {
    for (XWindowId window : windows.ManagedWindows()) {
        if (windows.State(window) == XWindowState::Withdrawn || windows.IsDesktopOrDock(window)) continue;
        if (ProgramPathOfProcess(windows.OwnerProcess(window)) == path) {
            windows.Activate(window);
            return;
        }
    }
}

// The window of the client started as `program`, once it is on the desktop.
XWindowId WindowOf(XWindows& windows, const std::string& program) {
    XWindowId found = 0;
    WaitUntil([&] {
        for (XWindowId window : windows.ManagedWindows()) {
            if (ProgramPathOfProcess(windows.OwnerProcess(window)) == program) found = window;
        }
        return found != 0;
    });
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t rounds = argc > 1 ? size_t(std::max(10, std::atoi(argv[1]))) : 200;

    XvfbServer server;
    if (!server.Running()) return Fail(server.Error());
    WindowManager manager(server.Name());
    if (!manager.Running()) return Fail("jwm did not start:\n" + manager.Errors());
    auto windows = XWindows::Open(server.Name().c_str());
    if (!windows) return Fail("cannot open " + server.Name());

    // Two programs, so each APP names the one not in front.
    TempHostDirectory programs, runtime;
    setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    const std::vector<std::string> paths = {fs::canonical(TAVOLIN_JUMPKIT_TEST_CLIENT).string(),
                                            programs.Path() + "second_client"};
    fs::copy_file(paths[0], paths[1]);
    std::vector<std::unique_ptr<ChildProcess>> clients;
    std::vector<XWindowId> clientWindows;
    for (const std::string& path : paths) {
        clients.push_back(std::make_unique<ChildProcess>(path, std::vector<std::string>{"Client"},
                                                         std::vector<std::string>{"DISPLAY=" + server.Name()}));
        clientWindows.push_back(WindowOf(*windows, path));
        if (!clientWindows.back()) return Fail("a test client did not show its window:\n" + clients.back()->Errors());
    }

    HostInstance instance({"Jumpkit"});
    std::string error;
    std::unique_ptr<ChildProcess> host = bench::StartListeningHost(instance, {"DISPLAY=" + server.Name()}, error);
    if (!host) return Fail(error);
    HandheldClient handheld = HandheldClient::Tcp(bench::kHandheldPort);
    if (!handheld.Connected() || !handheld.Send(ConnectPacket("Jumpkit", "Ann")) ||
        !handheld.ReceiveCommand(LINK_ACCEPTED))
        return Fail("Jumpkit did not accept:\n" + host->Errors());

    auto query = [&]() -> double {
        auto start = Clock::now();
        if (!handheld.Send(MakePacketBytes(JUMPKIT_QUERY, Bytes{}))) return -1;
        return handheld.ReceiveCommand(JUMPKIT_APP, 2s) ? Micros(Clock::now() - start) : -1;
    };
    auto waitActive = [&](XWindowId window, Clock::time_point start) -> double {
        return WaitUntil([&] { return windows->FrontWindow() == window; }, 2s) ? Micros(Clock::now() - start) : -1;
    };
    auto raise = [&](size_t which) -> double {
        auto start = Clock::now();
        if (!handheld.Send(App(paths[which]))) return -1;
        return waitActive(clientWindows[which], start);
    };
    auto queryDirect = [&]() -> double {
        auto start = Clock::now();
        return QueryInProcess(*windows).empty() ? -1 : Micros(Clock::now() - start);
    };
    auto raiseDirect = [&](size_t which) -> double {
        auto start = Clock::now();
        RaiseInProcess(*windows, paths[which]);
        return waitActive(clientWindows[which], start);
    };

    // Warm-up: the plugin's first packet finds its display, the first of all wakes everything.
    for (size_t i = 0; i < 10; ++i) {
        if (query() < 0 || raise(0) < 0 || queryDirect() < 0 || raiseDirect(1) < 0)
            return Fail("a warm-up round got no answer:\n" + host->Errors());
    }
    // The paths take turns, so drift in the machine's load falls on all alike; each raise names
    // the program the other one has just put in front.
    std::vector<double> queries, raises, directQueries, directRaises;
    for (size_t i = 0; i < rounds; ++i) {
        double q = query(), r = raise(0), dq = queryDirect(), dr = raiseDirect(1);
        if (q < 0 || r < 0 || dq < 0 || dr < 0) return Fail("a round got no answer within 2 s:\n" + host->Errors());
        queries.push_back(q);
        raises.push_back(r);
        directQueries.push_back(dq);
        directRaises.push_back(dr);
    }

    handheld.Close();
    host->Signal(SIGTERM);
    const int status = host->WaitForExit();

    const bench::Figures q = bench::Percentiles(queries), r = bench::Percentiles(raises),
                         dq = bench::Percentiles(directQueries), dr = bench::Percentiles(directRaises);
    std::printf("Jumpkit through the host, %zu rounds each (microseconds)\n", rounds);
    bench::PrintFigures("QUERY -> host -> Jumpkit -> APP answer", q, 52);
    bench::PrintFigures("front window, its pid and /proc path in process", dq, 52);
    bench::PrintRatio("ratio QUERY/in process", q, dq, 52);
    bench::PrintFigures("APP -> host -> Jumpkit -> window active", r, 52);
    bench::PrintFigures("find and activate in process -> window active", dr, 52);
    bench::PrintRatio("ratio APP/in process", r, dr, 52);
    if (status != 0) return Fail("the host ended with status " + std::to_string(status) + ":\n" + host->Errors());
    return 0;
}
