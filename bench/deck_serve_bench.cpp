// How quickly a handheld gets a slide picture from DeckServe through the real host and a real
// LibreOffice Impress: SHOW_GET_SLIDES to the last byte of SHOW_IMAGE, for each depth code at
// 228 x 171 and 500 x 375, beside the office's own render of the same slide at the same size
// through a bridge of this process. Prints p50 and p99 of each and the ratio.
//
//   tavolin_deck_serve_bench [--rounds=N]      (default 20 rounds of the deck's four slides)
//
// It starts and stops its own Xvfb, window manager, office (with a private profile) and host (which
// takes the handheld port 4343); every wait has a deadline, so it ends by itself.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "handheld_client.h"
#include "host_directory.h"
#include "office_bridge_client.h"
#include "office_processes.h"
#include "show_commands.h"
#include "wait.h"
#include "window_manager.h"
#include "xvfb_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kOfficeStart = 120s;

int Fail(const std::string& why) {
    std::fprintf(stderr, "tavolin_deck_serve_bench: %s\n", why.c_str());
    return 1;
}

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bench::Options options(argc, argv);
    const long rounds = options.Int("rounds", 20);

    XvfbServer server(1024, 768);
    if (!server.Running()) return Fail(server.Error());
    WindowManager manager(server.Name());
    if (!manager.Running()) return Fail("no window manager: " + manager.Errors());

    TempHostDirectory home;
    HostInstance instance({"DeckServe"});
    std::unique_ptr<ChildProcess> host;
    OfficeGuard office{home.Path() + "profile"};
    WriteQuietProfile(office.profile);
    const std::string profile = "file://" + office.profile;
    fs::copy_file(TAVOLIN_TEST_DECKS "/deck.odp", home.Path() + "deck.odp");
    const std::string pipe = "tavolin-deckserve-bench-" + std::to_string(getpid());
    // The bridges of this process and of the host's plugin reach the same office.
    setenv("DISPLAY", server.Name().c_str(), 1);
    setenv("TAVOLIN_OFFICE_PIPE", pipe.c_str(), 1);
    setenv("TAVOLIN_OFFICE_PROFILE", profile.c_str(), 1);

    fs::copy_file(BuiltHostDirectory() + "office-bridge", instance.HostDir() + "office-bridge",
                  fs::copy_options::overwrite_existing);
    std::string error;
    host = bench::StartListeningHost(
        instance,
        {"DISPLAY=" + server.Name(), "XDG_RUNTIME_DIR=" + instance.RuntimeDir(), "TAVOLIN_OFFICE_PIPE=" + pipe,
         "TAVOLIN_OFFICE_PROFILE=" + profile},
        error);
    if (!host) return Fail(error);

    HandheldClient handheld = HandheldClient::Tcp(bench::kHandheldPort);
    if (!handheld.Connected() || !handheld.Send(ConnectPacket("DeckServe", "Bench")) ||
        !handheld.ReceiveCommand(LINK_ACCEPTED))
        return Fail("no connection to DeckServe: " + host->Errors());
    if (!WaitUntil([&] { return !OfficeProcesses(office.profile).empty(); }, kOfficeStart))
        return Fail("the plugin started no office: " + host->Errors());
    ChildProcess opener("soffice", {"-env:UserInstallation=" + profile, "--norestore", home.Path() + "deck.odp"}, {});
    if (opener.WaitForExit(kOfficeStart) != 0) return Fail("the deck did not open: " + opener.Errors());
    const Bytes deckName{'d', 'e', 'c', 'k', '.', 'o', 'd', 'p'};
    const bool named = WaitUntil(
        [&] {
            handheld.Send(MakePacketBytes(SHOW_GET_NAME, Bytes{}));
            auto name = handheld.ReceiveCommand(SHOW_NAME, 2s);
            return name && Bytes(name->begin() + 3, name->end()) == deckName;
        },
        kOfficeStart);
    if (!named) return Fail("the plugin did not follow the deck: " + host->Errors());

    OfficeBridgeClient direct(BuiltHostDirectory() + "office-bridge");
    if (!WaitUntil([&] { return direct.Connect(true); }, 60s)) return Fail("this process's bridge found no office");
    std::unique_ptr<Presentation> deck = direct.ActivePresentation();
    if (!deck) return Fail("no active presentation for this process's bridge");

    struct Size {
        int width, height;
    };
    const char* const kDepths[] = {"black and white", "four greys", "16 colours", "256 colours"};
    std::printf("%ld rounds of 4 slides each; times in ms\n", rounds);
    for (Size size : {Size{228, 171}, Size{500, 375}}) {
        for (int depth = 0; depth < 4; ++depth) {
            handheld.Send(MakePacketBytes(SHOW_SET_FORMAT, Bytes{BYTE(depth)}));
            handheld.Send(MakePacketBytes(SHOW_SET_SIZE, Bytes{BYTE(size.width), BYTE(size.width >> 8), BYTE(size.height),
                                                               BYTE(size.height >> 8)}));
            std::vector<double> plugin, render;
            for (long round = -1; round < rounds; ++round) {  // the first round warms up
                for (BYTE slide = 1; slide <= 4; ++slide) {
                    auto t0 = Clock::now();
                    handheld.Send(MakePacketBytes(SHOW_GET_SLIDES, Bytes{slide, 0, slide, 0, SHOW_WANT_IMAGE}));
                    std::optional<Bytes> image = handheld.ReceiveCommand(SHOW_IMAGE, 30s);
                    auto t1 = Clock::now();
                    if (!image) return Fail("no picture: " + host->Errors());
                    try {
                        auto t2 = Clock::now();
                        RenderedPicture picture = deck->SlideAt(slide)->Render(size.width, size.height);
                        auto t3 = Clock::now();
                        if (picture.pixels.empty()) return Fail("an empty picture");
                        if (round < 0) continue;
                        plugin.push_back(Millis(t1 - t0));
                        render.push_back(Millis(t3 - t2));
                    } catch (const PresentationError& e) {
                        return Fail(std::string("render: ") + e.what());
                    }
                }
            }
            char what[96];
            std::snprintf(what, sizeof what, "%dx%d %s", size.width, size.height, kDepths[depth]);
            std::printf("%s\n", what);
            bench::PrintFigures("  GET_SLIDES to SHOW_IMAGE", bench::Percentiles(plugin), 28);
            bench::PrintFigures("  the office's own render", bench::Percentiles(render), 28);
            bench::PrintRatio("  ratio", bench::Percentiles(plugin), bench::Percentiles(render), 28);
        }
    }
    handheld.Close();
    host->Signal(SIGTERM);
    if (host->WaitForExit() != 0) return Fail("the host did not end cleanly: " + host->Errors());
    return 0;
}
