// How quickly handhelds get slide pictures from DeckServe through the real host and a real
// LibreOffice Impress, beside the office's own render of the same slide at the same size through a
// bridge of this process, in one run. Prints p50 and p99 of each and the ratio:
//   - SHOW_GET_SLIDES to the last byte of SHOW_IMAGE for each format at 228 x 171 and 500 x 375,
//     each round at a size not asked before, so that every picture is rendered;
//   - the bytes of each slide of the deck as JPEG at 320 x 240;
//   - ten users asking for one slide at once, at one size (one render) and at ten sizes (ten);
//   - SHOW_NEXT to the new slide's picture at a subscribed handheld, at a size not asked before
//     (no picture rendered ahead) and at one kept (the slide rendered ahead after the step before).
//
//   tavolin_deck_serve_bench [--rounds=N]      (default 20 rounds)
//
// It starts and stops its own Xvfb, window manager, office (with a private profile) and host (which
// takes the handheld port 4343); every wait has a deadline, so it ends by itself.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "handheld_client.h"
#include "host_directory.h"
#include "office_bridge_client.h"
#include "office_scene.h"
#include "show_commands.h"
#include "wait.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kOfficeStart = 120s;

int Fail(const std::string& why) {
    std::fprintf(stderr, "tavolin_deck_serve_bench: %s\n", why.c_str());
    return 1;
}

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

Bytes Le16(int v) { return {BYTE(v), BYTE(v >> 8)}; }
Bytes SizePayload(int width, int height) {
    Bytes p = Le16(width);
    const Bytes h = Le16(height);
    p.insert(p.end(), h.begin(), h.end());
    return p;
}
Bytes PayloadOf(const Bytes& packet) {
    const size_t header = packet.size() >= 3 && packet[1] == 0xFF && packet[2] == 0xFF ? 7 : 3;
    return Bytes(packet.begin() + long(header), packet.end());
}

// The next SHOW_IMAGE of this slide (and, for JPEG, this width), skipping older ones.
std::optional<Bytes> WaitForImage(HandheldClient& handheld, int slide, int jpegWidth = 0) {
    const auto deadline = Clock::now() + 30s;
    while (Clock::now() < deadline) {
        std::optional<Bytes> packet = handheld.ReceiveCommand(
            SHOW_IMAGE, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
        if (!packet) return std::nullopt;
        Bytes payload = PayloadOf(*packet);
        if (payload.size() < 4 || (payload[0] | payload[1] << 8) != slide) continue;
        if (jpegWidth && (payload[2] | payload[3] << 8) != jpegWidth) continue;
        return payload;
    }
    return std::nullopt;
}

bool Join(HandheldClient& handheld, const std::string& name) {
    return handheld.Connected() && handheld.Send(ConnectPacket("DeckServe", name)) &&
           handheld.ReceiveCommand(LINK_ACCEPTED).has_value();
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bench::Options options(argc, argv);
    const long rounds = options.Int("rounds", 20);

    OfficeScene scene("deckserve-bench");
    if (const std::string error = scene.Error(); !error.empty()) return Fail(error);
    // The bridges of this process and of the host's plugin reach the same office.
    scene.ShareOfficeWithThisProcess();
    std::unique_ptr<ChildProcess>& host = scene.host;
    std::string error;
    host = bench::StartListeningHost(scene.instance, scene.HostEnvironment(), error);
    if (!host) return Fail(error);

    HandheldClient handheld = HandheldClient::Tcp(bench::kHandheldPort);
    if (!Join(handheld, "Bench")) return Fail("no connection to DeckServe: " + host->Errors());
    if (!scene.WaitForOffice(kOfficeStart)) return Fail("the plugin started no office: " + host->Errors());
    std::unique_ptr<ChildProcess> opener = scene.OpenInOffice(scene.Deck());
    if (opener->WaitForExit(kOfficeStart) != 0) return Fail("the deck did not open: " + opener->Errors());
    if (!WaitForDeckName(handheld, kOfficeStart)) return Fail("the plugin did not follow the deck: " + host->Errors());

    OfficeBridgeClient direct(BuiltHostDirectory() + "office-bridge");
    std::unique_ptr<Presentation> deck = ActiveDeck(direct, error);
    if (!deck) return Fail(error);

    // The office's own render of a slide at a size, in ms; negative when it failed.
    auto officeRender = [&](int slide, int width, int height) {
        try {
            const auto t0 = Clock::now();
            RenderedPicture picture = deck->SlideAt(slide)->Render(width, height);
            const auto t1 = Clock::now();
            return picture.pixels.empty() ? -1.0 : Millis(t1 - t0);
        } catch (const PresentationError&) {
            return -1.0;
        }
    };
    auto setFormat = [](HandheldClient& h, BYTE format, int width, int height) {
        h.Send(MakePacketBytes(SHOW_SET_FORMAT, Bytes{format}));
        h.Send(MakePacketBytes(SHOW_SET_SIZE, SizePayload(width, height)));
    };
    auto ask = [](HandheldClient& h, int slide) {
        h.Send(MakePacketBytes(SHOW_GET_SLIDES, Bytes{BYTE(slide), 0, BYTE(slide), 0, SHOW_WANT_IMAGE}));
    };

    struct Size {
        int width, height;
    };
    struct Format {
        const char* name;
        BYTE byte;
    };
    const Format kFormats[] = {{"black and white", 0}, {"four greys", 1}, {"16 colours", 2}, {"256 colours", 3},
                               {"JPEG", SLIDE_FORMAT_JPEG}};
    std::printf("%ld rounds; times in ms\n", rounds);
    std::printf("GET_SLIDES to SHOW_IMAGE, the deck's 4 slides a round, each round %d to %ld pixels wider than named\n", 1,
                rounds + 1);
    for (Size size : {Size{228, 171}, Size{500, 375}}) {
        for (const Format& format : kFormats) {
            std::vector<double> plugin, render;
            for (long round = -1; round < rounds; ++round) {  // the first round warms up
                // A size no round has asked for: the picture is rendered, not found.
                const int width = size.width + 1 + int(round + 1);
                setFormat(handheld, format.byte, width, size.height);
                for (int slide = 1; slide <= 4; ++slide) {
                    const auto t0 = Clock::now();
                    ask(handheld, slide);
                    if (!WaitForImage(handheld, slide, format.byte == SLIDE_FORMAT_JPEG ? width : 0))
                        return Fail("no picture: " + host->Errors());
                    const auto t1 = Clock::now();
                    const double own = officeRender(slide, width, size.height);
                    if (own < 0) return Fail("the office's own render failed");
                    if (round < 0) continue;
                    plugin.push_back(Millis(t1 - t0));
                    render.push_back(own);
                }
            }
            std::printf("%dx%d %s\n", size.width, size.height, format.name);
            bench::PrintFigures("  GET_SLIDES to SHOW_IMAGE", bench::Percentiles(plugin), 28);
            bench::PrintFigures("  the office's own render", bench::Percentiles(render), 28);
            bench::PrintRatio("  ratio", bench::Percentiles(plugin), bench::Percentiles(render), 28);
        }
    }

    // Bytes on the wire per slide in the phone format at the peer's preview size.
    setFormat(handheld, SLIDE_FORMAT_JPEG, 320, 240);
    std::printf("JPEG at 320x240, bytes per slide (SHOW_IMAGE payload: number, header, JPEG):");
    for (int slide = 1; slide <= 4; ++slide) {
        ask(handheld, slide);
        std::optional<Bytes> image = WaitForImage(handheld, slide, 320);
        if (!image) return Fail("no JPEG picture: " + host->Errors());
        std::printf(" %zu", image->size());
    }
    std::printf("\n");

    // Ten users at once on one slide: one size (one render between them) and ten sizes (ten).
    std::vector<HandheldClient> users;
    for (int i = 0; i < 10; ++i) {
        users.push_back(HandheldClient::Tcp(bench::kHandheldPort));
        if (!Join(users.back(), "User " + std::to_string(i))) return Fail("user " + std::to_string(i) + " not accepted");
    }
    for (bool oneSize : {true, false}) {
        std::vector<double> all, render;
        for (long round = -1; round < rounds; ++round) {
            const int slide = 1 + int((round + 1) % 4);
            const int width = 320 + 11 * int(round + 2);
            for (int i = 0; i < 10; ++i) setFormat(users[i], SLIDE_FORMAT_JPEG, oneSize ? width : width + 1 + i, 240);
            const auto t0 = Clock::now();
            for (HandheldClient& user : users) ask(user, slide);
            for (int i = 0; i < 10; ++i)
                if (!WaitForImage(users[i], slide, oneSize ? width : width + 1 + i)) return Fail("a user got no picture");
            const auto t1 = Clock::now();
            const double own = officeRender(slide, width, 240);
            if (own < 0) return Fail("the office's own render failed");
            if (round < 0) continue;
            all.push_back(Millis(t1 - t0));
            render.push_back(own);
        }
        std::printf("ten users asking for one slide at once, JPEG about 320x240, %s\n",
                    oneSize ? "one size" : "each at a size of its own");
        bench::PrintFigures("  all ten served", bench::Percentiles(all), 28);
        bench::PrintFigures("  the office's one render", bench::Percentiles(render), 28);
        bench::PrintRatio("  ratio", bench::Percentiles(all), bench::Percentiles(render), 28);
    }
    for (HandheldClient& user : users) user.Close();

    // Next to the new slide's picture at a handheld subscribed to the current slide's picture.
    HandheldClient presenter = HandheldClient::Tcp(bench::kHandheldPort);
    if (!Join(presenter, "Presenter")) return Fail("the presenter was not accepted");
    presenter.Send(MakePacketBytes(SHOW_SET_OPTIONS, Bytes{SHOW_OPTION_CURRENT | SHOW_WANT_IMAGE}));
    setFormat(presenter, SLIDE_FORMAT_JPEG, 320, 240);
    presenter.Send(MakePacketBytes(SHOW_START, Bytes{}));
    if (!WaitForImage(presenter, 1, 320)) return Fail("the show did not start: " + host->Errors());
    for (bool ahead : {false, true}) {
        std::vector<double> step, render;
        int width = 320;
        for (long round = -1; round < rounds; ++round) {
            for (int next = 2; next <= 4; ++next) {
                // Without: a size not asked before, so nothing was rendered ahead in it.
                if (!ahead) setFormat(presenter, SLIDE_FORMAT_JPEG, width = 330 + int(round + 1) * 3 + next, 240);
                // What the step before left to render ahead is done by now.
                std::this_thread::sleep_for(400ms);
                const auto t0 = Clock::now();
                presenter.Send(MakePacketBytes(SHOW_NEXT, Bytes{}));
                if (!WaitForImage(presenter, next, width)) return Fail("no picture after Next: " + host->Errors());
                const auto t1 = Clock::now();
                const double own = officeRender(next, width, 240);
                if (own < 0) return Fail("the office's own render failed");
                if (round < 0) continue;
                step.push_back(Millis(t1 - t0));
                render.push_back(own);
            }
            presenter.Send(MakePacketBytes(SHOW_GOTO, Le16(1)));
            if (!WaitForImage(presenter, 1, width)) return Fail("no picture after going to slide 1");
        }
        std::printf("SHOW_NEXT to the new slide's picture, JPEG about 320x240, %s\n",
                    ahead ? "rendered ahead" : "nothing rendered ahead");
        bench::PrintFigures("  Next to SHOW_IMAGE", bench::Percentiles(step), 28);
        bench::PrintFigures("  the office's own render", bench::Percentiles(render), 28);
        bench::PrintRatio("  ratio", bench::Percentiles(step), bench::Percentiles(render), 28);
        if (!ahead) {
            // The size the rendered-ahead rounds keep.
            setFormat(presenter, SLIDE_FORMAT_JPEG, width = 320, 240);
            presenter.Send(MakePacketBytes(SHOW_GET_SLIDES, Bytes{1, 0, 1, 0, SHOW_WANT_IMAGE}));
            if (!WaitForImage(presenter, 1, 320)) return Fail("no picture of slide 1");
        }
    }
    presenter.Send(MakePacketBytes(SHOW_END, Bytes{}));
    presenter.Close();

    handheld.Close();
    host->Signal(SIGTERM);
    if (host->WaitForExit() != 0) return Fail("the host did not end cleanly: " + host->Errors());
    return 0;
}
