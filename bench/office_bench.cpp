// tavolin_office_bench: a slide rendered by a real LibreOffice and mapped onto a handheld's
// bitmap, through the office bridge beside the same export made by UNO in this process, at the
// handhelds' two sizes; and a trivial bridge call beside a bare round trip over a socket pair.
// Starts its own Xvfb, a private profile and the office (a few seconds before the first figure).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "child_process.h"
#include "draw_picture.h"
#include "host_directory.h"
#include "office_bridge_client.h"
#include "office_processes.h"
#include "office_session.h"
#include "palettes.h"
#include "wait.h"
#include "xvfb_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Office {
    TempHostDirectory home;
    XvfbServer xvfb{1024, 768};
    std::string profile = "file://" + home.Path() + "profile";
    std::unique_ptr<OfficeBridgeClient> client;
    std::unique_ptr<Presentation> bridged;
    std::unique_ptr<OfficeSession> direct;
    uint64_t directDeck = 0;

    Office() {
        if (!xvfb.Running()) throw std::runtime_error("no Xvfb: " + xvfb.Error());
        fs::copy_file(TAVOLIN_BENCH_DECK, home.Path() + "deck.odp");
        setenv("DISPLAY", xvfb.Name().c_str(), 1);
        std::string pipe = "tavolin-bench-" + std::to_string(getpid());
        setenv("TAVOLIN_OFFICE_PIPE", pipe.c_str(), 1);
        setenv("TAVOLIN_OFFICE_PROFILE", profile.c_str(), 1);
        client = std::make_unique<OfficeBridgeClient>(BuiltHostDirectory() + "office-bridge");
        if (!WaitUntil([&] { return client->Connect(true); }, 90s)) throw std::runtime_error("the office did not start");
        ChildProcess opener("soffice", {"-env:UserInstallation=" + profile, "--norestore", home.Path() + "deck.odp"}, {});
        opener.WaitForExit(60s);
        if (!WaitUntil([&] { return (bridged = client->ActivePresentation()) != nullptr; }, 60s))
            throw std::runtime_error("the deck did not open");
        direct = std::make_unique<OfficeSession>(OfficeSessionOptions{pipe, profile});
        if (!direct->Connect()) throw std::runtime_error("no direct UNO connection");
        directDeck = direct->ActivePresentation("").value();
    }

    ~Office() {
        direct.reset();
        bridged.reset();
        client.reset();
        // The office and its launchers (which would start it again), by the profile this run gave it.
        EndOffice(profile, true);
    }
};

Office& TheOffice() {
    static Office office;
    return office;
}

// Depth code 2: the 16-colour palette, nearest colour, fitted and centred.
void MapOnto(Dib& bitmap, const RenderedPicture& picture, const PaletteMap& map) {
    RgbPicture rgb{picture.width, picture.height, picture.pixels};
    DrawPictureFitted(bitmap, rgb, PixelRect{0, 0, bitmap.Width(), bitmap.Height()}, map);
}

template <bool kThroughBridge>
void BM_RenderAndMap(benchmark::State& state) {
    Office& office = TheOffice();
    const int width = int(state.range(0)), height = int(state.range(1));
    std::optional<Dib> bitmap = Dib::Create(width, height, 4, SixteenColourPalette());
    const PaletteMap map(SixteenColourPalette(), PaletteMap::Match::NearestColour);
    std::unique_ptr<Slide> slide = office.bridged->SlideAt(1);
    // The office's first export of a slide is slower than the rest.
    slide->Render(width, height);
    for (auto _ : state) {
        RenderedPicture picture = kThroughBridge ? slide->Render(width, height)
                                                 : office.direct->Render(office.directDeck, 1, width, height);
        MapOnto(*bitmap, picture, map);
        benchmark::DoNotOptimize(bitmap->Bits());
    }
}
BENCHMARK(BM_RenderAndMap<true>)->Name("RenderAndMap/bridge")->Args({228, 171})->Args({500, 375})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderAndMap<false>)->Name("RenderAndMap/in_process")->Args({228, 171})->Args({500, 375})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BridgeRoundTrip(benchmark::State& state) {
    OfficeBridgeClient& client = *TheOffice().client;
    for (auto _ : state) client.Ping();
}
BENCHMARK(BM_BridgeRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same framing, echoed by a thread of this process over a socket pair.
void BM_BarePipeRoundTrip(benchmark::State& state) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) < 0) {
        state.SkipWithError("no socket pair");
        return;
    }
    std::thread echo([&] {
        while (auto frame = ReceiveBridgeFrame(ends[1], -1)) {
            if (!SendBridgeFrame(ends[1], *frame)) break;
        }
    });
    std::vector<uint8_t> request{uint8_t(BridgeOp::Ping)};
    for (auto _ : state) {
        SendBridgeFrame(ends[0], request);
        benchmark::DoNotOptimize(ReceiveBridgeFrame(ends[0], -1));
    }
    shutdown(ends[0], SHUT_RDWR);
    echo.join();
    close(ends[0]);
    close(ends[1]);
}
BENCHMARK(BM_BarePipeRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
