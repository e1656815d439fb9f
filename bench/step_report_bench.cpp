// How soon a handheld hears of a show's change through the real host, DeckServe, the office bridge
// and LibreOffice Impress, beside the office's own remote server reporting the same change to a
// client of its line protocol (remote_show_client.cpp), in one run on one show: steps asked by a
// handheld and made at the PC (keys through XTest into the show's window), starts and ends both
// ways. Also counts the steps asked right after a start that land, for the handheld and the peer,
// and the steps made at the PC that a handheld never heard of.
//
//   tavolin_step_report_bench [--rounds=N]      (default 20: 120 steps made at the PC)
//
// It starts its own Xvfb, window manager, office (a private profile with the remote server on and
// the bench's client paired) and host; it takes the handheld port 4343 and the office's remote
// port 1599. Every wait has a deadline, so it ends by itself.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "handheld_client.h"
#include "office_scene.h"
#include "office_windows.h"
#include "remote_show_client.h"
#include "show_commands.h"
#include "wait.h"
#include "x_windows.h"
#include "xvfb_server.h"

// Last: Xlib's macros would change the meaning of what comes after them.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kOfficeStart = 120s;
constexpr auto kReportWait = 3s;
constexpr int kSlides = 4;

int Fail(const std::string& why) {
    std::fprintf(stderr, "tavolin_step_report_bench: %s\n", why.c_str());
    return 1;
}

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// What either side reported, as it arrived: the slide now current (0: the show ended).
struct Report {
    bool ours;
    int slide;
    Clock::time_point at;
};

class Reports {
public:
    void Add(bool ours, int slide) {
        std::lock_guard lock(m_mutex);
        m_reports.push_back({ours, slide, Clock::now()});
        m_added.notify_all();
    }
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_reports.clear();
    }
    // The first report of `slide` by that side since the last Clear, waiting up to kReportWait.
    std::optional<Clock::time_point> First(bool ours, int slide) {
        std::unique_lock lock(m_mutex);
        std::optional<Clock::time_point> found;
        m_added.wait_for(lock, kReportWait, [&] {
            for (const Report& r : m_reports)
                if (r.ours == ours && r.slide == slide) return (found = r.at).has_value();
            return false;
        });
        return found;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_added;
    std::vector<Report> m_reports;
};

struct Series {
    explicit Series(const char* name) : what(name) {}
    const char* what;
    std::vector<double> ours, peer;
    // Changes one side never told though the other did; changes neither told (a key the office lost).
    int asked = 0, oursMissed = 0, peerMissed = 0, neither = 0;
};

class Keys {
public:
    explicit Keys(const std::string& display) : m_display(XOpenDisplay(display.c_str())) {}
    ~Keys() {
        if (m_display) XCloseDisplay(m_display);
    }
    bool Open() const { return m_display != nullptr; }
    void Press(KeySym key) {
        const KeyCode code = XKeysymToKeycode(m_display, key);
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        XSync(m_display, False);
    }

private:
    Display* m_display;
};

// Makes the first window that `wanted` picks the active one.
bool Activate(const std::string& display, const std::function<bool(const WindowFacts&)>& wanted) {
    std::unique_ptr<XWindows> windows = XWindows::Open(display.c_str());
    if (!windows) return false;
    return WaitUntil([&] {
        for (XWindowId window : windows->ManagedWindows()) {
            WindowFacts facts;
            facts.title = windows->Title(window);
            windows->ClassHint(window, facts.instanceName, facts.className);
            if (!wanted(facts)) continue;
            if (windows->FrontWindow() == window) return true;
            windows->Activate(window);
        }
        return false;
    }, 10s);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bench::Options options(argc, argv);
    const long rounds = options.Int("rounds", 20);

    OfficeScene scene("step-bench", WriteRemoteShowProfile);
    if (const std::string error = scene.Error(); !error.empty()) return Fail(error);
    if (!bench::WaitForFreePort(kRemoteShowPort, 30s)) return Fail("the office's remote port is taken");
    const XvfbServer& server = scene.server;
    std::unique_ptr<ChildProcess>& host = scene.host;
    std::string error;
    host = bench::StartListeningHost(scene.instance, scene.HostEnvironment(), error);
    if (!host) return Fail(error);

    HandheldClient handheld = HandheldClient::Tcp(bench::kHandheldPort);
    if (!handheld.Connected() || !handheld.Send(ConnectPacket("DeckServe", "Bench")) ||
        !handheld.ReceiveCommand(LINK_ACCEPTED))
        return Fail("no connection to DeckServe: " + host->Errors());
    if (!scene.WaitForOffice(kOfficeStart)) return Fail("the plugin started no office: " + host->Errors());
    std::unique_ptr<ChildProcess> opener = scene.OpenInOffice(scene.Deck());
    if (opener->WaitForExit(kOfficeStart) != 0) return Fail("the deck did not open: " + opener->Errors());
    if (!WaitForDeckName(handheld, kOfficeStart)) return Fail("the plugin did not follow the deck: " + host->Errors());

    RemoteShowClient peer;
    if (!WaitUntil([&] { return peer.Pair(); }, 30s)) return Fail("the office's remote server did not pair");
    Keys keys(server.Name());
    if (!keys.Open()) return Fail("no X connection for the keys");

    // Both sides' reports, as they arrive, on threads of their own.
    Reports reports;
    std::atomic<bool> stop{false};
    std::thread ours([&] {
        while (!stop) {
            std::optional<Bytes> packet = handheld.Receive(200ms);
            if (packet && packet->size() >= 5 && (*packet)[0] == SHOW_CURRENT) reports.Add(true, (*packet)[3] | (*packet)[4] << 8);
        }
    });
    std::thread theirs([&] {
        while (!stop) {
            std::optional<RemoteShowClient::Message> message = peer.Receive(200ms);
            if (!message) continue;
            if (message->name == "slide_updated" && !message->lines.empty()) reports.Add(false, std::stoi(message->lines[0]) + 1);
            if (message->name == "slideshow_started" && message->lines.size() >= 2) reports.Add(false, std::stoi(message->lines[1]) + 1);
            if (message->name == "slideshow_finished") reports.Add(false, 0);
        }
    });

    Series handheldSteps{"step asked by the handheld"}, pcSteps{"step made at the PC (key)"},
        handheldStart{"start asked by the handheld"}, pcStart{"start made at the PC (F5)"},
        handheldEnd{"end asked by the handheld"}, pcEnd{"end made at the PC (Escape)"};
    int oursAfterStart = 0, peerAfterStart = 0, afterStartTries = 0;
    // One change: what makes it, then both sides' reports of `slide` timed from just before.
    auto change = [&](Series& series, bool measured, const std::function<void()>& make, int slide) {
        reports.Clear();
        const Clock::time_point t0 = Clock::now();
        make();
        std::optional<Clock::time_point> a = reports.First(true, slide), b = reports.First(false, slide);
        // At a hand's pace: the show loses a key pressed while it still puts up the slide before.
        std::this_thread::sleep_for(150ms);
        if (!measured) return;
        ++series.asked;
        if (a) series.ours.push_back(Millis(*a - t0));
        if (b) series.peer.push_back(Millis(*b - t0));
        series.oursMissed += !a && b;
        series.peerMissed += a && !b;
        series.neither += !a && !b;
    };
    auto send = [&](BYTE command) { return [&handheld, command] { handheld.Send(MakePacketBytes(command, Bytes{})); }; };
    auto press = [&](KeySym key) { return [&keys, key] { keys.Press(key); }; };
    const auto deckWindow = [](const WindowFacts& f) { return f.title.starts_with("deck.odp") && IsOfficePresentationWindow(f); };
    const auto showWindow = [](const WindowFacts& f) { return OfficeWindowRole(f) == WindowRole::Show; };
    // The office needs a moment between shows, and a new show to put up its first slide.
    auto settle = [] { std::this_thread::sleep_for(400ms); };

    std::printf("%ld rounds; times in ms from the handheld's packet or the key to the report\n", rounds);
    for (long round = -1; round < rounds; ++round) {  // the first round warms up
        const bool measured = round >= 0;
        change(handheldStart, measured, send(SHOW_START), 1);
        settle();
        for (int slide = 2; slide <= kSlides; ++slide) change(handheldSteps, measured, send(SHOW_NEXT), slide);
        for (int slide = kSlides - 1; slide >= 1; --slide) change(handheldSteps, measured, send(SHOW_PREVIOUS), slide);
        change(handheldEnd, measured, send(SHOW_END), 0);
        settle();

        if (!Activate(server.Name(), deckWindow)) return Fail("the deck's window did not come to the front");
        change(pcStart, measured, press(XK_F5), 1);
        if (!Activate(server.Name(), showWindow)) return Fail("the show's window did not come to the front");
        settle();
        for (int slide = 2; slide <= kSlides; ++slide) change(pcSteps, measured, press(XK_Right), slide);
        for (int slide = kSlides - 1; slide >= 1; --slide) change(pcSteps, measured, press(XK_Left), slide);
        change(pcEnd, measured, press(XK_Escape), 0);
        settle();

        // A step asked at once after a start, by the handheld and by the peer: does it land?
        if (measured) ++afterStartTries;
        reports.Clear();
        send(SHOW_START)();
        send(SHOW_NEXT)();
        if (reports.First(true, 2) && measured) ++oursAfterStart;
        send(SHOW_END)();
        reports.First(true, 0);
        settle();
        reports.Clear();
        peer.Send("presentation_start");
        peer.Send("transition_next");
        if (reports.First(false, 2) && measured) ++peerAfterStart;
        peer.Send("presentation_stop");
        reports.First(false, 0);
        settle();
    }
    stop = true;
    ours.join();
    theirs.join();

    std::printf("%-32s %24s %24s %16s  %s\n", "", "DeckServe p50 / p99", "office's remote p50 / p99", "ratio p50 / p99",
                "untold by us, by the peer, by both");
    for (const Series* s : {&handheldSteps, &pcSteps, &handheldStart, &pcStart, &handheldEnd, &pcEnd}) {
        const bench::Figures a = bench::Percentiles(s->ours), b = bench::Percentiles(s->peer);
        std::printf("%-32s %11.2f / %9.2f %11.2f / %9.2f %7.2f / %6.2f  %d, %d, %d of %d\n", s->what, a.p50, a.p99, b.p50,
                    b.p99, b.p50 > 0 ? a.p50 / b.p50 : 0.0, b.p99 > 0 ? a.p99 / b.p99 : 0.0, s->oursMissed, s->peerMissed,
                    s->neither, s->asked);
    }
    std::printf("steps asked right after a start that landed: DeckServe %d of %d, the office's remote %d of %d\n",
                oursAfterStart, afterStartTries, peerAfterStart, afterStartTries);

    handheld.Close();
    host->Signal(SIGTERM);
    if (host->WaitForExit() != 0) return Fail("the host did not end cleanly: " + host->Errors());
    return 0;
}
