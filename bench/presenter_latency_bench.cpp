// How long a Next tap on the phone's presenter page takes to paint the new slide on the page:
// Debian's chromium (through playwright-core, bench/presenter_latency.mjs) taps Next, the page
// sends SHOW_NEXT over its WebSocket to a real host and DeckServe on a real LibreOffice Impress
// under an Xvfb with jwm, and draws the slide's JPEG once SHOW_CURRENT is back (from the picture
// it asked for ahead, or asking now). Beside each tap, the office's own render of that slide at
// the page's picture size through a bridge of this process, with the office idle; and in the
// same run, the office's own remote server (remote_show_client.cpp) stepping the same show: from
// its client's step to the office's report of the new slide, whose preview the client holds
// already (the office sends every slide's preview once the client is paired). Prints p50 and p99
// of each and the ratios.
//
//   tavolin_presenter_latency_bench [--rounds=N]      (three Next taps a round; default 20)
//
// Takes the phones' port 4380 and the office's remote port 1599 while it runs; every wait has a
// deadline.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "host_directory.h"
#include "office_bridge_client.h"
#include "office_scene.h"
#include "paired_devices.h"
#include "remote_show_client.h"
#include "scoped_env.h"
#include "wait.h"
#include "web_link.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kOfficeStart = 120s;
constexpr uint16_t kWebPort = 4380;
constexpr int kSlides = 4;
// Between the peer's steps, for the page and DeckServe to follow each one, so that the peer's
// next step finds the office idle as the page's taps do.
constexpr auto kPeerPace = 400ms;

int Fail(const std::string& why) {
    std::fprintf(stderr, "tavolin_presenter_latency_bench: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bench::Options options(argc, argv);
    const long rounds = options.Int("rounds", 20);

    OfficeScene scene("presenter-bench", WriteRemoteShowProfile);
    if (const std::string error = scene.Error(); !error.empty()) return Fail(error);
    if (!bench::WaitForFreePort(kRemoteShowPort, 30s)) return Fail("the office's remote port is taken");
    // The bridges of this process and of the host's plugin reach the same office.
    scene.ShareOfficeWithThisProcess();
    HostInstance& instance = scene.instance;
    std::unique_ptr<ChildProcess>& host = scene.host;
    instance.SeedSettings({DwordLine("AllowWeb", 1), DwordLine("AutoCloseHotSync", 0)});
    std::string cookie;
    {
        ScopedEnv env;
        env.Set("XDG_CONFIG_HOME", instance.ConfigHome().c_str());
        cookie = CPairedDevices(PAIRED_PHONES_KEY).Pair("Bench", std::time(nullptr)).value_or("");
    }
    if (cookie.empty()) return Fail("the phone could not be paired");
    if (!bench::WaitForFreePort(kWebPort, 60s)) return Fail("port 4380 stayed taken by another program");
    host = instance.Start({}, scene.HostEnvironment());
    if (!host->WaitForError("Dialog: ")) return Fail("the host did not come up:\n" + host->Errors());

    TempHostDirectory acks;
    ChildProcess phone("/bin/sh",
                       {"-c", "exec node \"$0\" \"$@\" 1>&2", TAVOLIN_PRESENTER_LATENCY, "https://127.0.0.1:4380", cookie,
                        acks.Path(), std::to_string(rounds + 1)},
                       {"TAVOLIN_PLAYWRIGHT=" TAVOLIN_PLAYWRIGHT, "HOME=" + instance.ConfigHome()});
    // The phone's link has had the plugin's bridge start the office; the user opens the deck.
    if (!scene.WaitForOffice(kOfficeStart))
        return Fail("the plugin started no office:\n" + host->Errors() + phone.Errors());
    std::unique_ptr<ChildProcess> opener = scene.OpenInOffice(scene.Deck());
    if (opener->WaitForExit(kOfficeStart) != 0) return Fail("the deck did not open: " + opener->Errors());

    size_t seen = 0;
    // What follows "<tag> " on the page's next line of that tag.
    auto next = [&](const char* tag, std::string& rest) {
        for (auto deadline = Clock::now() + kOfficeStart; Clock::now() < deadline;) {
            const std::string said = phone.Errors();
            const size_t line = said.find(tag, seen);
            const size_t end = line == std::string::npos ? line : said.find('\n', line);
            if (end != std::string::npos) {
                rest = said.substr(line + std::strlen(tag), end - line - std::strlen(tag));
                seen = end;
                return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    };
    std::string line;
    int width = 0, height = 0;
    if (!next("SIZE ", line) || std::sscanf(line.c_str(), "%d %d", &width, &height) != 2)
        return Fail("the page did not start the show:\n" + phone.Errors() + host->Errors());

    OfficeBridgeClient direct(BuiltHostDirectory() + "office-bridge");
    std::string error;
    std::unique_ptr<Presentation> deck = ActiveDeck(direct, error);
    if (!deck) return Fail(error);

    // The office's own render of a slide, in ms; negative when it failed.
    auto render = [&](int slide, int w, int h) {
        try {
            const auto t0 = Clock::now();
            const RenderedPicture picture = deck->SlideAt(slide)->Render(w, h);
            return picture.pixels.empty() ? -1.0 : std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        } catch (const PresentationError&) {
            return -1.0;
        }
    };
    // Paired while the show runs, the peer is sent the show's start and every slide's preview.
    RemoteShowClient peer;
    if (!WaitUntil([&] { return peer.Pair(); }, 30s)) return Fail("the office's remote server did not pair");
    std::set<int> previews;  // slides, from 1, whose preview the peer holds
    // The peer's messages by the deadline, up to its report of `slide` (from 1; 0 reads them all);
    // the time from `since` in ms, or negative when the report did not come.
    auto peerReport = [&](int slide, Clock::time_point since, Clock::time_point deadline) {
        while (std::optional<RemoteShowClient::Message> message = peer.Receive(
                   std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())))) {
            if (message->lines.empty()) continue;
            const int index = std::atoi(message->lines[0].c_str()) + 1;
            if (message->name == "slide_preview") previews.insert(index);
            if (message->name == "slide_updated" && index == slide)
                return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
        }
        return -1.0;
    };
    // What came after pairing.
    peerReport(0, Clock::now(), Clock::now() + 3s);
    if (int(previews.size()) != kSlides)
        return Fail("the office's remote was sent " + std::to_string(previews.size()) + " previews, not " +
                    std::to_string(kSlides));
    // The peer steps from slide 1 to the last, each step timed to its report, and goes back.
    auto peerSteps = [&](std::vector<double>& times) {
        for (int slide = 2; slide <= kSlides; ++slide) {
            // The reports of the page's own steps wait unread.
            peerReport(0, Clock::now(), Clock::now());
            const auto t0 = Clock::now();
            peer.Send("transition_next");
            const double ms = peerReport(slide, t0, t0 + 3s);
            if (ms < 0) return Fail("the office's remote did not report slide " + std::to_string(slide));
            if (!previews.contains(slide))
                return Fail("the office's remote held no preview of slide " + std::to_string(slide));
            times.push_back(ms);
            std::this_thread::sleep_for(kPeerPace);
        }
        peer.Send("goto_slide\n0");
        if (peerReport(1, Clock::now(), Clock::now() + 3s) < 0)
            return Fail("the office's remote did not go back to slide 1");
        std::this_thread::sleep_for(kPeerPace);
        return 0;
    };

    std::vector<double> taps, renders, jumps, jumpRenders, peerTimes;
    long n = 0;
    for (long round = 0; round <= rounds; ++round) {
        for (int step = 0; step < 3; ++step) {
            int slide = 0;
            double ms = 0;
            if (!next("NEXT ", line) || std::sscanf(line.c_str(), "%d %lf", &slide, &ms) != 2)
                return Fail("the page stopped:\n" + phone.Errors());
            const double office = render(slide, width, height);
            if (office < 0) return Fail("the office did not render slide " + std::to_string(slide));
            // The first round warms up.
            if (round > 0) {
                taps.push_back(ms);
                renders.push_back(office);
            }
            std::ofstream(acks.Path() + "ack" + std::to_string(++n)) << "";
        }
        double ms = 0;
        int w = 0, h = 0;
        if (!next("GOTO ", line) || std::sscanf(line.c_str(), "%lf %d %d", &ms, &w, &h) != 3)
            return Fail("the page stopped:\n" + phone.Errors());
        const double office = render(1, w, h);
        if (office < 0) return Fail("the office did not render slide 1");
        if (round > 0) {
            jumps.push_back(ms);
            jumpRenders.push_back(office);
        }
        // The page is at the first slide again, and so is the show: the peer's round of steps.
        std::vector<double> peerRound;
        if (peerSteps(peerRound) != 0) return 1;
        if (round > 0) peerTimes.insert(peerTimes.end(), peerRound.begin(), peerRound.end());
        std::ofstream(acks.Path() + "ack" + std::to_string(++n)) << "";
    }
    const int phoneStatus = phone.WaitForExit(60s);
    host->Signal(SIGTERM);
    const int hostStatus = host->WaitForExit();

    std::printf("Next tap to the new slide drawn on the page, %zu taps, %d x %d pixels (ms)\n", taps.size(), width,
                height);
    const bench::Figures tap = bench::Percentiles(taps), tapRender = bench::Percentiles(renders);
    bench::PrintFigures("page: Next tap -> new slide drawn", tap, 44);
    bench::PrintFigures("the office's own render at that size", tapRender, 44);
    bench::PrintRatio("ratio tap/render", tap, tapRender, 44);
    std::printf("the office's remote stepping the same show, preview held, %zu steps (ms)\n", peerTimes.size());
    const bench::Figures peerStep = bench::Percentiles(peerTimes);
    bench::PrintFigures("office's remote: step -> its report", peerStep, 44);
    bench::PrintRatio("ratio page's tap/office's remote", tap, peerStep, 44);
    std::printf("a title's tap at a size nothing was rendered at yet, %zu taps (ms)\n", jumps.size());
    const bench::Figures jump = bench::Percentiles(jumps), jumpOffice = bench::Percentiles(jumpRenders);
    bench::PrintFigures("page: title tap -> slide drawn", jump, 44);
    bench::PrintFigures("the office's own render at that size", jumpOffice, 44);
    bench::PrintRatio("ratio tap/render", jump, jumpOffice, 44);
    if (phoneStatus != 0) return Fail("the page ended with status " + std::to_string(phoneStatus) + ":\n" + phone.Errors());
    if (hostStatus != 0) return Fail("the host ended with status " + std::to_string(hostStatus));
    return 0;
}
