// DeckServe through the real host: two handhelds over TCP drive a real LibreOffice Impress on a
// small deck, on an Xvfb of the test's own managed by jwm, with a private office profile. The
// plugin's bridge starts the office for the first handheld; the test opens the deck in it and
// later closes it as a user would.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "handheld_client.h"
#include "host_instance.h"
#include "jpeg_picture.h"
#include "office_keys.h"
#include "office_processes.h"
#include "office_scene.h"
#include "office_windows.h"
#include "packet_bytes.h"
#include "show_commands.h"
#include "wait.h"
#include "x_windows.h"
#include "x_key_window.h"
#include "xvfb_server.h"
#include "wand_commands.h"

// Last: Xlib's macros would change the meaning of what comes after them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;

constexpr auto kOfficeStart = 120s;  // a cold start on a loaded machine

Bytes Payload(const Bytes& packet) {
    const size_t header = packet.size() >= 3 && packet[1] == 0xFF && packet[2] == 0xFF ? 7 : 3;
    return Bytes(packet.begin() + long(header), packet.end());
}
Bytes U16(int v) { return {BYTE(v), BYTE(v >> 8)}; }
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The next packet with this command whose payload `wanted` accepts, skipping others of it.
std::optional<Bytes> WaitFor(HandheldClient& handheld, BYTE command, const std::function<bool(const Bytes&)>& wanted,
                             std::chrono::seconds timeout = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        std::optional<Bytes> packet = handheld.ReceiveCommand(command, left);
        if (!packet) return std::nullopt;
        if (wanted(Payload(*packet))) return Payload(*packet);
    }
    return std::nullopt;
}
std::optional<Bytes> WaitForCurrent(HandheldClient& handheld, int slide, std::chrono::seconds timeout = 60s) {
    return WaitFor(handheld, SHOW_CURRENT, [&](const Bytes& p) { return p == U16(slide); }, timeout);
}

// The palette indices of a 16-colour Windows-layout picture, top row first.
std::vector<std::vector<int>> Indices(const Bytes& payload) {
    const uint8_t* image = payload.data() + 2;
    const int width = image[4] | image[5] << 8, height = image[8] | image[9] << 8;
    const size_t stride = size_t(4 * width + 31) / 32 * 4;
    std::vector<std::vector<int>> rows(static_cast<size_t>(height), std::vector<int>(static_cast<size_t>(width)));
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = image + 104 + stride * size_t(height - 1 - y);
        for (int x = 0; x < width; ++x) rows[y][x] = x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4;
    }
    return rows;
}

// The share of pixels in rows [top, bottom) that have this index.
double Share(const std::vector<std::vector<int>>& rows, int top, int bottom, int index) {
    size_t match = 0, all = 0;
    for (int y = top; y < bottom; ++y)
        for (int i : rows[y]) {
            match += i == index;
            ++all;
        }
    return all ? double(match) / double(all) : 0;
}

std::string FrontTitle(const std::string& display) {
    std::unique_ptr<XWindows> windows = XWindows::Open(display.c_str());
    return windows ? windows->Title(windows->FrontWindow()) : std::string();
}

// Pure green pixels on the screen, read back from the X server: the first pen's ink.
int GreenPixels(const std::string& display) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return -1;
    const int screen = DefaultScreen(x);
    XImage* image = XGetImage(x, RootWindow(x, screen), 0, 0, unsigned(DisplayWidth(x, screen)),
                              unsigned(DisplayHeight(x, screen)), AllPlanes, ZPixmap);
    int count = 0;
    if (image) {
        for (int py = 0; py < image->height; ++py)
            for (int px = 0; px < image->width; ++px) {
                const unsigned long pixel = XGetPixel(image, px, py);
                const unsigned r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
                count += g > 200 && r < 80 && b < 80;
            }
        XDestroyImage(image);
    }
    XCloseDisplay(x);
    return count;
}

TEST(DeckServeEndToEnd, HandheldsDriveARealImpressThroughTheHost) {
    OfficeScene scene("deckserve-test");
    ASSERT_EQ(scene.Error(), "");
    const XvfbServer& server = scene.server;
    const std::string& profileFolder = scene.office.profile;
    const std::string again = scene.CopyDeck("again");

    HostInstance& instance = scene.instance;
    std::unique_ptr<ChildProcess>& host = scene.host;
    instance.SeedSettings({DwordLine("AllowNetworking", 1), DwordLine("AutoCloseHotSync", 0)});
    host = instance.Start({}, scene.HostEnvironment());
    ASSERT_TRUE(host->WaitForError("Dialog: ")) << host->Errors();

    HandheldClient ann = HandheldClient::Tcp(4343), bob = HandheldClient::Tcp(4343);
    ASSERT_TRUE(ann.Connected() && bob.Connected());
    ASSERT_TRUE(ann.Send(ConnectPacket("DeckServe", "Ann")));
    ASSERT_TRUE(ann.ReceiveCommand(LINK_ACCEPTED)) << host->Errors();
    EXPECT_EQ(WaitFor(ann, SHOW_PEN_COLOUR, [](const Bytes&) { return true; }), Bytes{0});
    ASSERT_TRUE(bob.Send(ConnectPacket("DeckServe", "Bob")));
    ASSERT_TRUE(bob.ReceiveCommand(LINK_ACCEPTED)) << host->Errors();
    EXPECT_EQ(WaitFor(bob, SHOW_PEN_COLOUR, [](const Bytes&) { return true; }), Bytes{1});

    // The first handheld has had the plugin's bridge start the office.
    ASSERT_TRUE(scene.WaitForOffice(kOfficeStart)) << host->Errors();
    ASSERT_TRUE(WaitUntil([&] { return OfficeWindowShown(server.Name()); }, kOfficeStart)) << host->Errors();
    std::unique_ptr<ChildProcess> opener = scene.OpenInOffice(scene.Deck());
    EXPECT_EQ(opener->WaitForExit(kOfficeStart), 0) << opener->Errors();

    // The deck in front: the plugin follows it.
    ann.Send(MakePacketBytes(SHOW_SET_OPTIONS, Bytes{SHOW_OPTION_TITLES}));
    ASSERT_TRUE(WaitForDeckName(ann, kOfficeStart)) << host->Errors();
    const std::string titles("Quarterly Results\0Slide 2\0Groups\0Slide 4\0", 41);
    EXPECT_TRUE(WaitFor(ann, SHOW_TITLES, [&](const Bytes& p) { return p == Bytes(titles.begin(), titles.end()); }, 10s));

    // Text and notes of slide 1, flattened into the code page.
    ann.Send(MakePacketBytes(SHOW_GET_SLIDES, Bytes{1, 0, 1, 0, SHOW_WANT_TEXT | SHOW_WANT_NOTES}));
    const std::string text = "Quarterly Results\nAgenda\n\x95" "Budget\n  \x95Travel\nTwo lines\n";
    const std::string notes = "Speak slowly\n";
    Bytes expected = U16(1);
    expected.insert(expected.end(), text.begin(), text.end());
    expected.push_back(0);
    expected.insert(expected.end(), notes.begin(), notes.end());
    expected.push_back(0);
    EXPECT_EQ(WaitFor(ann, SHOW_TEXT, [](const Bytes&) { return true; }, 30s), expected);

    // Pictures: slide 4 is red from edge to edge, slide 2 white below its one line of text.
    ann.Send(MakePacketBytes(SHOW_GET_SLIDES, Bytes{2, 0, 4, 0, SHOW_WANT_IMAGE}));
    std::optional<Bytes> image2 = WaitFor(ann, SHOW_IMAGE, [](const Bytes& p) { return p[0] == 2; }, 30s);
    std::optional<Bytes> image4 = WaitFor(ann, SHOW_IMAGE, [](const Bytes& p) { return p[0] == 4; }, 30s);
    ASSERT_TRUE(image2 && image4);
    ASSERT_EQ(image4->size(), 2u + 19940);
    const auto red = Indices(*image4), page = Indices(*image2);
    EXPECT_GT(Share(red, 0, 171, 13), 0.99);
    EXPECT_GT(Share(page, 171 * 7 / 21, 171, 0), 0.99);  // below 7 cm of 21: white
    // The line of text: thin strokes, shrunk to a handheld's size, come out grey as well as black.
    EXPECT_LT(Share(page, 171 * 2 / 21, 171 * 6 / 21, 0), 0.99);

    // Full colour for Bob: 400 x 240 holds the 4:3 slide at 320 x 240 between white bars.
    bob.Send(MakePacketBytes(SHOW_SET_FORMAT, Bytes{SLIDE_FORMAT_JPEG}));
    bob.Send(MakePacketBytes(SHOW_SET_SIZE, Cat(U16(400), U16(240))));
    bob.Send(MakePacketBytes(SHOW_GET_SLIDES, Bytes{2, 0, 4, 0, SHOW_WANT_IMAGE}));
    std::optional<Bytes> jpeg2 = WaitFor(bob, SHOW_IMAGE, [](const Bytes& p) { return p[0] == 2; }, 30s);
    std::optional<Bytes> jpeg4 = WaitFor(bob, SHOW_IMAGE, [](const Bytes& p) { return p[0] == 4; }, 30s);
    ASSERT_TRUE(jpeg2 && jpeg4);
    for (const Bytes* payload : {&*jpeg2, &*jpeg4}) {
        ASSERT_GT(payload->size(), 10u);
        EXPECT_EQ(Bytes(payload->begin() + 2, payload->begin() + 6), Cat(U16(400), U16(240)));
        const uint32_t length = (*payload)[6] | (*payload)[7] << 8 | (*payload)[8] << 16 | uint32_t((*payload)[9]) << 24;
        EXPECT_EQ(length, payload->size() - 10);
    }
    const std::optional<JpegPicture> red4 = DecodeJpeg(std::span(*jpeg4).subspan(10));
    const std::optional<JpegPicture> page2 = DecodeJpeg(std::span(*jpeg2).subspan(10));
    ASSERT_TRUE(red4 && page2);
    ASSERT_EQ(red4->width, 400);
    ASSERT_EQ(red4->height, 240);
    // Within JPEG's error, a block clear of the edges: the bars, the red slide, the white page
    // below 7 cm of 21.
    EXPECT_LE(red4->MostOff(0, 0, 32, 240, 0xFFFFFF), 12);
    EXPECT_LE(red4->MostOff(368, 0, 400, 240, 0xFFFFFF), 12);
    EXPECT_LE(red4->MostOff(48, 8, 352, 232, 0xFF0000), 12);
    EXPECT_LE(page2->MostOff(48, 88, 352, 232, 0xFFFFFF), 12);
    EXPECT_GT(page2->MostOff(48, 16, 352, 72, 0xFFFFFF), 100);  // the line of text is there

    // The show, with the current slide told to both handhelds.
    ann.Send(MakePacketBytes(SHOW_START, Bytes{}));
    EXPECT_TRUE(WaitForCurrent(ann, 1)) << host->Errors();
    EXPECT_TRUE(WaitForCurrent(bob, 1));
    bob.Send(MakePacketBytes(SHOW_NEXT, Bytes{}));
    EXPECT_TRUE(WaitForCurrent(ann, 2));
    EXPECT_TRUE(WaitForCurrent(bob, 2));
    ann.Send(MakePacketBytes(SHOW_GOTO, U16(4)));
    EXPECT_TRUE(WaitForCurrent(ann, 4));
    EXPECT_TRUE(WaitForCurrent(bob, 4));
    // Slide 4 is all red: Ann's green pen draws a stroke across its middle, where the
    // handheld's range covers the slide. The pen needs the show in front.
    ann.Send(MakePacketBytes(SHOW_TO_FRONT, Bytes{}));
    EXPECT_TRUE(WaitUntil([&] { return FrontTitle(server.Name()).starts_with("Presenting: "); }, 20s))
        << FrontTitle(server.Name());
    const int before = GreenPixels(server.Name());
    // At a hand's pace, a packet every 20 ms as a handheld's pen sends them: the show takes a
    // press and moves arriving in the same instant for a click.
    auto stroke = [&](BYTE command, const Bytes& payload) {
        ann.Send(MakePacketBytes(command, payload));
        std::this_thread::sleep_for(20ms);
    };
    stroke(WAND_MOVE_TO, Cat(U16(8000), U16(32768)));
    stroke(SHOW_PEN_DOWN, {});
    for (int x = 8000; x <= 56000; x += 4000) stroke(WAND_MOVE_TO, Cat(U16(x), U16(32768 + x / 8)));
    stroke(SHOW_PEN_UP, {});
    EXPECT_TRUE(WaitUntil([&] { return GreenPixels(server.Name()) > before + 100; }, 20s))
        << "green pixels: " << before << " before, " << GreenPixels(server.Name()) << " after";

    // The handheld's Up and Down keys while the show has the focus, back to back as packets that
    // queued up arrive: each is a step. Only all three Ups reach slide 1, and both Downs slide 3.
    for (int i = 0; i < 3; ++i) ann.Send(MakePacketBytes(WAND_KEY_UP, Bytes{}));
    EXPECT_TRUE(WaitForCurrent(bob, 1)) << host->Errors();
    for (int i = 0; i < 2; ++i) ann.Send(MakePacketBytes(WAND_KEY_DOWN, Bytes{}));
    EXPECT_TRUE(WaitForCurrent(bob, 3));
    ann.Send(MakePacketBytes(SHOW_PREVIOUS, Bytes{}));
    EXPECT_TRUE(WaitForCurrent(ann, 2));
    EXPECT_TRUE(WaitForCurrent(bob, 2));
    ann.Send(MakePacketBytes(SHOW_END, Bytes{}));
    EXPECT_TRUE(WaitForCurrent(ann, 0));
    EXPECT_TRUE(WaitForCurrent(bob, 0));

    // Made at the PC: the show started with F5 in the deck's window, stepped with a key in the
    // show, ended with Escape. Each reaches both handhelds.
    const auto deckWindow = [](const WindowFacts& f) { return f.title.starts_with("deck.odp") && IsOfficePresentationWindow(f); };
    const auto showWindow = [](const WindowFacts& f) { return OfficeWindowRole(f) == WindowRole::Show; };
    ASSERT_TRUE(PressKeyIn(server.Name(), deckWindow, XK_F5));
    EXPECT_TRUE(WaitForCurrent(ann, 1)) << host->Errors();
    EXPECT_TRUE(WaitForCurrent(bob, 1));
    // The show loses a key pressed while it still puts up the slide before (right after a start
    // on a loaded machine too), so a key is pressed again until the show has taken it.
    const auto pressUntilTaken = [&](unsigned long keysym, int slide, std::chrono::seconds wait) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!PressKeyIn(server.Name(), showWindow, keysym)) return false;
            if (WaitForCurrent(ann, slide, wait)) return true;
        }
        return false;
    };
    EXPECT_TRUE(pressUntilTaken(XK_space, 2, 10s)) << host->Errors();
    EXPECT_TRUE(WaitForCurrent(bob, 2));
    EXPECT_TRUE(pressUntilTaken(XK_Escape, 0, 5s)) << host->Errors();
    EXPECT_TRUE(WaitForCurrent(bob, 0));
    // A step asked at once after a start lands.
    ann.Send(MakePacketBytes(SHOW_START, Bytes{}));
    ann.Send(MakePacketBytes(SHOW_NEXT, Bytes{}));
    EXPECT_TRUE(WaitForCurrent(bob, 2));
    ann.Send(MakePacketBytes(SHOW_END, Bytes{}));
    EXPECT_TRUE(WaitForCurrent(bob, 0));

    // The office hangs: a slide asked meanwhile still comes once it answers again, though the
    // plugin gave its bridge up in the meantime (both hear that nothing is open) and started another.
    const std::vector<pid_t> hung = OfficeProcesses(profileFolder);
    for (pid_t pid : hung) ::kill(pid, SIGSTOP);
    ann.Send(MakePacketBytes(SHOW_GET_SLIDES, Bytes{4, 0, 4, 0, SHOW_WANT_IMAGE}));
    const auto deckName = [](const Bytes& p) { return p == Bytes{'d', 'e', 'c', 'k', '.', 'o', 'd', 'p'}; };
    EXPECT_TRUE(WaitFor(ann, SHOW_NAME, [](const Bytes& p) { return p.empty(); })) << host->Errors();
    EXPECT_TRUE(WaitFor(bob, SHOW_NAME, [](const Bytes& p) { return p.empty(); }));
    for (pid_t pid : hung) ::kill(pid, SIGCONT);
    EXPECT_TRUE(WaitFor(ann, SHOW_NAME, deckName)) << host->Errors();
    EXPECT_TRUE(WaitFor(bob, SHOW_NAME, deckName));
    std::optional<Bytes> late = WaitFor(ann, SHOW_IMAGE, [](const Bytes& p) { return p[0] == 4; }, 30s);
    ASSERT_TRUE(late) << host->Errors();
    EXPECT_GT(Share(Indices(*late), 0, 171, 13), 0.99);

    // The office killed: both hear that nothing is open.
    ASSERT_TRUE(KillOffice(profileFolder, 30s));
    EXPECT_TRUE(WaitFor(ann, SHOW_NAME, [](const Bytes& p) { return p.empty(); }, 30s)) << host->Errors();
    EXPECT_TRUE(WaitFor(bob, SHOW_NAME, [](const Bytes& p) { return p.empty(); }, 30s));

    // The user starts it again with a deck: the plugin attaches to it and follows the deck.
    std::unique_ptr<ChildProcess> reopened = scene.OpenInOffice(again);
    OfficeGuard endReopened{profileFolder};
    EXPECT_TRUE(WaitFor(bob, SHOW_NAME, [](const Bytes& p) { return p == Bytes{'d', 'e', 'c', 'k', '.', 'o', 'd', 'p'}; },
                        std::chrono::duration_cast<std::chrono::seconds>(kOfficeStart)))
        << host->Errors();

    // The user closes the deck; the office stays with its start centre: no presentation is open.
    ASSERT_TRUE(PressControlIn(server.Name(), [](const WindowFacts& f) {
        return f.title.starts_with("deck.odp") && IsOfficePresentationWindow(f);
    }, XK_w));
    EXPECT_TRUE(WaitFor(ann, SHOW_NAME, [](const Bytes& p) { return p.empty(); }, 30s)) << host->Errors();
    EXPECT_TRUE(WaitFor(bob, SHOW_NAME, [](const Bytes& p) { return p.empty(); }, 30s));

    ann.Close();
    bob.Close();
    host->Signal(SIGTERM);
    EXPECT_EQ(host->WaitForExit(), 0) << host->Errors();
    for (pid_t pid : OfficeProcesses(profileFolder)) ::kill(pid, SIGKILL);
    EXPECT_TRUE(WaitUntil([&] { return OfficeProcesses(profileFolder).empty(); }, 30s));
}

// A Wayland desktop hides LibreOffice's windows from the X desktop. Here the host's session is
// forced to Wayland and its X display is another, empty one: the X desktop it sees could answer
// nothing, so the plugin and the host's watch must ask the office itself. The office's own X
// server only sets the scene and checks what the office did.
TEST(DeckServeEndToEnd, OnAWaylandDesktopTheOfficeAnswersForItsWindowsAndTheWatch) {
    OfficeScene scene("deckserve-wayland");
    ASSERT_EQ(scene.Error(), "");
    const XvfbServer& server = scene.server;
    XvfbServer hostDisplay(640, 480);
    ASSERT_TRUE(hostDisplay.Running()) << hostDisplay.Error();

    // The user's Impress with the deck, started before the host, as one that starts the host does.
    // It accepts on the bridges' pipe from the start: a hand-over started from the host would run
    // in the host's made-up session, which no real desktop has.
    std::unique_ptr<ChildProcess> userOffice =
        scene.OpenInOffice(scene.Deck(), {"--accept=pipe,name=" + scene.pipe + ";urp;StarOffice.ComponentContext"});
    ChildProcess& user = *userOffice;
    OfficeGuard office{scene.office.profile};
    ASSERT_TRUE(WaitUntil([&] { return OfficeWindowShown(server.Name()); }, kOfficeStart)) << user.Errors();
    // The user has clicked into the deck: LibreOffice names it its current document from then on.
    std::unique_ptr<XWindows> desktop = XWindows::Open(server.Name().c_str());
    ASSERT_NE(desktop, nullptr);
    const auto toFront = [&](const std::function<bool(XWindowId)>& wanted) {
        return WaitUntil([&] {
            for (XWindowId window : desktop->ManagedWindows()) {
                if (!wanted(window)) continue;
                if (desktop->FrontWindow() == window) return true;
                desktop->Activate(window);
            }
            return false;
        }, 30s);
    };
    ASSERT_TRUE(toFront([&](XWindowId window) {
        WindowFacts facts;
        facts.title = desktop->Title(window);
        desktop->ClassHint(window, facts.instanceName, facts.className);
        return facts.title.starts_with("deck.odp") && IsOfficePresentationWindow(facts);
    }));

    HostInstance& instance = scene.instance;
    instance.SeedSettings({DwordLine("AllowNetworking", 1), DwordLine("AutoCloseHotSync", 0)});
    std::unique_ptr<ChildProcess> host =
        instance.Start({"-p"}, {"DISPLAY=" + hostDisplay.Name(), "XDG_SESSION_TYPE=wayland", "XDG_RUNTIME_DIR=" + instance.RuntimeDir(),
                                "TAVOLIN_OFFICE_PIPE=" + scene.pipe, "TAVOLIN_OFFICE_PROFILE=" + scene.profile});

    HandheldClient ann = HandheldClient::Tcp(4343);
    ASSERT_TRUE(WaitUntil([&] { return ann.Connected() || (ann = HandheldClient::Tcp(4343)).Connected(); }, 30s))
        << host->Errors();
    ASSERT_TRUE(ann.Send(ConnectPacket("DeckServe", "Ann")));
    ASSERT_TRUE(ann.ReceiveCommand(LINK_ACCEPTED)) << host->Errors();
    // The plugin may have attached before the handheld came: it asks.
    ASSERT_TRUE(WaitForDeckName(ann, kOfficeStart)) << host->Errors();

    ann.Send(MakePacketBytes(SHOW_START, Bytes{}));
    EXPECT_TRUE(WaitForCurrent(ann, 1)) << host->Errors();
    EXPECT_TRUE(WaitUntil([&] { return FrontTitle(server.Name()).starts_with("Presenting: "); }, 20s))
        << FrontTitle(server.Name());

    // Another program takes the front; the handheld brings the show back, by the office's own raise.
    XKeyWindow other(server.Name());
    ASSERT_TRUE(other.Ready());
    const auto isShow = [&](XWindowId window) { return desktop->Title(window).starts_with("Presenting: "); };
    // On a loaded machine the office's toolkit now and then misses a focus change on this X
    // server, and still takes its show for the window in front: the user then clicks into the
    // show and out again before asking once more.
    bool broughtBack = false;
    for (int attempt = 0; attempt < 5 && !broughtBack; ++attempt) {
        if (attempt > 0) toFront(isShow);
        ASSERT_TRUE(toFront([&](XWindowId window) { return window == other.Id(); }) && other.Focus());
        ann.Send(MakePacketBytes(SHOW_TO_FRONT, Bytes{}));
        broughtBack = WaitUntil([&] { return FrontTitle(server.Name()).starts_with("Presenting: "); }, 5s);
    }
    EXPECT_TRUE(broughtBack) << FrontTitle(server.Name());
    // With the show in front, as the office tells, Down is the show's own step.
    ann.Send(MakePacketBytes(WAND_KEY_DOWN, Bytes{}));
    EXPECT_TRUE(WaitForCurrent(ann, 2)) << host->Errors();
    ann.Send(MakePacketBytes(SHOW_END, Bytes{}));
    EXPECT_TRUE(WaitForCurrent(ann, 0));

    // The user closes the deck: with only the start centre left, the watch closes the host.
    ASSERT_TRUE(PressControlIn(server.Name(), [](const WindowFacts& f) {
        return f.title.starts_with("deck.odp") && IsOfficePresentationWindow(f);
    }, XK_w));
    EXPECT_EQ(host->WaitForExit(20s), 0) << host->Errors();
    ann.Close();
}

}  // namespace
