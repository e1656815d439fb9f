// How long a move on the phone's touch pad page takes to move the PC's pointer: Debian's chromium
// (through playwright-core, bench/touchpad_latency.mjs) dispatches the touch, the page sends the
// move over its WebSocket to a real host and WandServe on an Xvfb; beside it the handheld link's
// WAND_MOVE, as DeskWand sends it, to the same host and plugin. After each page move one link
// move, each waiting for its arrival. Prints p50 and p99 from the touch's dispatch, from the
// page's move event (its clock is the Unix time, taken over to the monotonic one), and of the
// link, and the ratio of the page event's to the link's.
//
//   tavolin_touchpad_latency_bench [strokes]      (12 moves each; default 40)
//
// Takes the host's ports 4343 and 4380 while it runs; every wait has a deadline.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "bench_support.h"
#include "host_directory.h"
#include "paired_devices.h"
#include "pointer_arrival.h"
#include "scoped_env.h"
#include "wand_commands.h"
#include "wand_link.h"
#include "web_link.h"
#include "web_socket_client.h"
#include "xvfb_server.h"

// After Qt's headers, which Xlib's macros would break.
#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

int Fail(const std::string& why) {
    std::fprintf(stderr, "tavolin_touchpad_latency_bench: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const int strokes = argc > 1 ? std::max(2, std::atoi(argv[1])) : 40;
    XvfbServer screen(1024, 768);
    if (!screen.Running()) return Fail(screen.Error());
    Display* observer = bench::OpenPointerObserver(screen.Name());
    if (!observer) return Fail("cannot open " + screen.Name());

    HostInstance instance({"WandServe"});
    instance.SeedSettings({DwordLine("AllowNetworking", 1), DwordLine("AllowWeb", 1), DwordLine("AutoCloseHotSync", 0)});
    std::string cookie, error;
    {
        ScopedEnv env;
        env.Set("XDG_CONFIG_HOME", instance.ConfigHome().c_str());
        cookie = CPairedDevices(PAIRED_PHONES_KEY).Pair("Bench", std::time(nullptr)).value_or("");
    }
    if (!bench::WaitForFreePort(bench::kHandheldPort, 60s) || !bench::WaitForFreePort(4380, 60s))
        return Fail("ports 4343 and 4380 stayed taken by another program");
    std::unique_ptr<ChildProcess> host = instance.Start({}, {"DISPLAY=" + screen.Name()});
    if (!host->WaitForError("Dialog: ") || host->Errors().find("Can't") != std::string::npos)
        return Fail("the host did not come up listening:\n" + host->Errors());

    LinkContext link;
    if (!bench::ConnectToWandServe(link, error)) return Fail(error + ":\n" + host->Errors());
    // The host's own part of the page's path: the same WebSocket link from a client without a browser.
    WebSocketClient socket({"127.0.0.1", 4380}, {"/ws", "https://127.0.0.1:4380", std::string(DEVICE_COOKIE_NAME) + "=" + cookie});
    socket.SendBinary(ConnectPacket("WandServe", "Socket"));
    if (!socket.ReceiveCommand(LINK_ACCEPTED)) return Fail("the WebSocket was not let in:\n" + host->Errors());
    TempHostDirectory acks;
    ChildProcess phone("/bin/sh",
                       {"-c", "exec node \"$0\" \"$@\" 1>&2", TAVOLIN_TOUCHPAD_LATENCY, "https://127.0.0.1:4380", cookie,
                        acks.Path(), std::to_string(strokes)},
                       {"TAVOLIN_PLAYWRIGHT=" TAVOLIN_PLAYWRIGHT, "HOME=" + instance.ConfigHome()});

    std::vector<double> dispatchTimes, pageTimes, linkTimes, socketTimes;
    std::pair<int, int> at = bench::PointerOf(observer);
    size_t seen = 0;
    // The next "<tag> <number>" line of the page's.
    auto next = [&](const char* tag, long long& value) {
        for (auto deadline = Clock::now() + 60s;;) {
            const std::string errors = phone.Errors();
            const size_t line = errors.find(tag, seen);
            if (line != std::string::npos && errors.find('\n', line) != std::string::npos) {
                value = std::atoll(errors.c_str() + line + 2);
                seen = errors.find('\n', line);
                return true;
            }
            if (Clock::now() > deadline) return false;
        }
    };
    for (int n = 1; n <= strokes * 12; ++n) {
        long long dispatched = 0, began = 0;
        if (!next("M ", dispatched) || !next("T ", began)) return Fail("the page stopped:\n" + phone.Errors());
        // The page's clock is the Unix time; the arrival's the monotonic one.
        const auto unixNow = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::system_clock::now().time_since_epoch());
        const Clock::time_point pageEvent = Clock::now() - (unixNow - std::chrono::nanoseconds(began));
        // The averager's mean of the last four moves of 4 pixels, doubled by WandServe.
        const int i = (n - 1) % 12 + 1, direction = ((n - 1) / 12) % 2 ? -1 : 1;
        at.first += direction * 2 * (std::min(i, 4) * 4 / 4);
        const double fromDispatch = bench::WaitForPointerAt(observer, at.first, at.second,
                                                            Clock::time_point{std::chrono::nanoseconds(dispatched)}, 2s);
        const double fromEvent =
            fromDispatch < 0 ? -1 : fromDispatch - std::chrono::duration<double, std::micro>(
                                                       pageEvent - Clock::time_point{std::chrono::nanoseconds(dispatched)})
                                                       .count();
        at.first += direction * 8;
        const BYTE delta[2] = {BYTE(direction * 4), 0};
        const Clock::time_point sent = Clock::now();
        if (!LinkSend(&link, WAND_MOVE, delta, 2)) return Fail("the link closed");
        const double viaLink = bench::WaitForPointerAt(observer, at.first, at.second, sent, 2s);
        at.first += direction * 8;
        const Clock::time_point sentOnSocket = Clock::now();
        if (!socket.SendBinary(MakePacketBytes(WAND_MOVE, Bytes{delta[0], delta[1]}))) return Fail("the WebSocket closed");
        const double viaSocket = bench::WaitForPointerAt(observer, at.first, at.second, sentOnSocket, 2s);
        if (fromDispatch < 0 || viaLink < 0 || viaSocket < 0) return Fail("a move did not arrive within 2 s:\n" + phone.Errors());
        // The first two strokes warm up.
        if (n > 24) {
            dispatchTimes.push_back(fromDispatch);
            pageTimes.push_back(fromEvent);
            linkTimes.push_back(viaLink);
            socketTimes.push_back(viaSocket);
        }
        std::ofstream(acks.Path() + "ack" + std::to_string(n)) << "";
    }
    const int phoneStatus = phone.WaitForExit();
    LinkClose(&link);
    host->Signal(SIGTERM);
    const int hostStatus = host->WaitForExit();
    XCloseDisplay(observer);

    const bench::Figures dispatch = bench::Percentiles(dispatchTimes), page = bench::Percentiles(pageTimes),
                         direct = bench::Percentiles(linkTimes), socketFigures = bench::Percentiles(socketTimes);
    std::printf("pointer move to arrival on the PC's X display, %zu moves each (microseconds)\n", pageTimes.size());
    bench::PrintFigures("touch dispatched -> browser -> page -> host", dispatch, 52);
    bench::PrintFigures("page's move event -> WebSocket -> host -> WandServe", page, 52);
    bench::PrintFigures("WebSocket client -> host -> WandServe", socketFigures, 52);
    bench::PrintFigures("handheld link -> host -> WandServe", direct, 52);
    bench::PrintRatio("ratio page event/link", page, direct, 52);
    bench::PrintRatio("ratio WebSocket client/link", socketFigures, direct, 52);
    if (phoneStatus != 0) return Fail("the page ended with status " + std::to_string(phoneStatus) + ":\n" + phone.Errors());
    if (hostStatus != 0) return Fail("the host ended with status " + std::to_string(hostStatus));
    return 0;
}
