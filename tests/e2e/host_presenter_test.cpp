// The presenter page on two phones' real browser through the real host and DeckServe, driving a
// real LibreOffice Impress on an Xvfb with jwm: the page's steps, pictures and notes, the pens'
// strokes read back from the X server in each phone's colour, the office killed and started
// again while the pages stay open, and the host started again under them.
#include <gtest/gtest.h>
#include <signal.h>

#include <QImage>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host_directory.h"
#include "host_instance.h"
#include "office_processes.h"
#include "office_scene.h"
#include "paired_devices.h"
#include "scoped_env.h"
#include "wait.h"
#include "web_link.h"
#include "x_screen_grab.h"
#include "x_windows.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kOfficeStart = 120s;

int CountPixels(const std::string& display, const std::function<bool(QRgb)>& wanted) {
    const QImage screen = GrabX(display);
    int count = 0;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x) count += wanted(screen.pixel(x, y));
    return count;
}
bool Green(QRgb p) { return qGreen(p) > 200 && qRed(p) < 80 && qBlue(p) < 80; }
bool Blue(QRgb p) { return qBlue(p) > 200 && qRed(p) < 80 && qGreen(p) < 80; }

std::string FrontTitle(const std::string& display) {
    std::unique_ptr<XWindows> windows = XWindows::Open(display.c_str());
    return windows ? windows->Title(windows->FrontWindow()) : std::string();
}

TEST(HostPresenterTest, TwoPhonesPresentARealShowFromThePage) {
    OfficeScene scene("presenter-test");
    ASSERT_EQ(scene.Error(), "");
    const std::string& display = scene.server.Name();
    const std::string& profileFolder = scene.office.profile;
    const std::string again = scene.CopyDeck("again");
    HostInstance& instance = scene.instance;
    instance.SeedSettings({DwordLine("AllowWeb", 1), DwordLine("AutoCloseHotSync", 0)});
    std::string ann, bob;
    {
        ScopedEnv env;
        env.Set("XDG_CONFIG_HOME", instance.ConfigHome().c_str());
        CPairedDevices phones(PAIRED_PHONES_KEY);
        ann = phones.Pair("Ann's Phone", std::time(nullptr)).value_or("");
        bob = phones.Pair("Bob's Phone", std::time(nullptr)).value_or("");
    }
    ASSERT_FALSE(ann.empty() || bob.empty());
    const std::vector<std::string> environment = scene.HostEnvironment();
    std::unique_ptr<ChildProcess>& host = scene.host;
    host = instance.Start({}, environment);
    ASSERT_TRUE(host->WaitForError("Dialog: ")) << host->Errors();

    TempHostDirectory handshake;
    const char* shots = std::getenv("TAVOLIN_TEST_SCREENSHOTS");
    ChildProcess phones("/bin/sh",
                        {"-c", "exec node \"$0\" \"$@\" 1>&2", TAVOLIN_PRESENTER_PAGE, "https://10.71.0.1:4380", ann, bob,
                         handshake.Path(), shots ? shots : "-"},
                        {"TAVOLIN_PLAYWRIGHT=" TAVOLIN_PLAYWRIGHT, "HOME=" + instance.ConfigHome()});
    auto said = [&](const char* line, std::chrono::seconds timeout = 60s) {
        return phones.WaitForError(std::string(line) + "\n", timeout);
    };
    ASSERT_TRUE(said("OPEN", 180s)) << phones.Errors() << host->Errors();

    // The phones have had the plugin's bridge start the office; the user opens the deck in it.
    ASSERT_TRUE(WaitUntil([&] { return OfficeWindowShown(display); }, kOfficeStart)) << host->Errors();
    std::unique_ptr<ChildProcess> opener = scene.OpenInOffice(scene.Deck());
    EXPECT_EQ(opener->WaitForExit(kOfficeStart), 0) << opener->Errors();

    // The pens draw only on a show in front, which the pages' steps have brought there.
    ASSERT_TRUE(said("PEN", 180s)) << phones.Errors() << host->Errors();
    EXPECT_TRUE(WaitUntil([&] { return FrontTitle(display).starts_with("Presenting: "); }, 20s))
        << FrontTitle(display);
    const int green = CountPixels(display, Green), blue = CountPixels(display, Blue);
    std::ofstream(handshake.Path() + "go-pen") << "";
    ASSERT_TRUE(said("DRAWN ANN")) << phones.Errors();
    EXPECT_TRUE(WaitUntil([&] { return CountPixels(display, Green) > green + 100; }, 20s))
        << "green pixels: " << green << " before, " << CountPixels(display, Green) << " after";
    // One pointer on the PC: the second phone draws once the first phone's stroke is through.
    std::ofstream(handshake.Path() + "go-bob") << "";
    ASSERT_TRUE(said("DRAWN BOB")) << phones.Errors();
    EXPECT_TRUE(WaitUntil([&] { return CountPixels(display, Blue) > blue + 100; }, 20s))
        << "blue pixels: " << blue << " before, " << CountPixels(display, Blue) << " after";

    // The show ended from the page; then the office dies under the open pages.
    ASSERT_TRUE(said("ENDED")) << phones.Errors();
    ASSERT_TRUE(KillOffice(profileFolder, 30s));
    ASSERT_TRUE(said("GONE")) << phones.Errors() << host->Errors();
    std::unique_ptr<ChildProcess> reopened = scene.OpenInOffice(again);
    OfficeGuard endReopened{profileFolder};

    // The host goes and comes back with the show still running: the pages ask again for it.
    ASSERT_TRUE(said("RESTART", 180s)) << phones.Errors() << host->Errors();
    host->Signal(SIGTERM);
    EXPECT_EQ(host->WaitForExit(), 0) << host->Errors();
    host = instance.Start({}, environment);
    ASSERT_TRUE(host->WaitForError("Dialog: ")) << host->Errors();
    ASSERT_TRUE(said("DONE", 120s)) << phones.Errors() << host->Errors();
    EXPECT_EQ(phones.WaitForExit(60s), 0) << phones.Errors();

    host->Signal(SIGTERM);
    EXPECT_EQ(host->WaitForExit(), 0) << host->Errors();
    for (pid_t pid : OfficeProcesses(profileFolder)) ::kill(pid, SIGKILL);
    EXPECT_TRUE(WaitUntil([&] { return OfficeProcesses(profileFolder).empty(); }, 30s));
}

}  // namespace
