// The newcomer's route: Impress already open with a deck on the user's own profile, then the host
// as `./tavolin run` starts it. The driver's settings of its own must not reach the soffice the
// host runs, or LibreOffice would open a second office on a fresh profile beside the user's.
// Runs the driver on the tree it builds, build/, so it is registered only there.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "child_process.h"
#include "handheld_client.h"
#include "host_directory.h"
#include "office_processes.h"
#include "office_scene.h"
#include "office_windows.h"
#include "packet_bytes.h"
#include "show_commands.h"
#include "wait.h"
#include "window_manager.h"
#include "xvfb_server.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kOfficeStart = 120s;

Bytes Payload(const Bytes& packet) { return Bytes(packet.begin() + 3, packet.end()); }

// Ends the marked offices before the process records that share their standard error go.
struct MarkedOfficeGuard {
    std::string mark;
    ~MarkedOfficeGuard() {
        WaitUntil([&] {
            for (pid_t pid : OfficeProcessesWith(mark)) ::kill(pid, SIGKILL);
            return OfficeProcessesWith(mark).empty();
        }, 10s);
    }
};

TEST(DriverRun, TheHostReachesTheImpressTheUserHasOpenAndStartsNoSecondOffice) {
    // Settings the driver writes on its first run allow network connections; a developer's own
    // that do not would keep the handheld out.
    const std::string runSettings = TAVOLIN_SOURCE_DIR "/build/run-config/tavolin/registry.reg";
    if (fs::exists(runSettings)) {
        std::ifstream file(runSettings);
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (text.find("\"AllowNetworking\"=dword:00000001") == std::string::npos)
            GTEST_SKIP() << runSettings << " does not allow network connections";
    }
    XvfbServer server(1024, 768);
    ASSERT_TRUE(server.Running()) << server.Error();
    WindowManager manager(server.Name());
    ASSERT_TRUE(manager.Running()) << manager.Errors();

    // The user's own configuration folder, with LibreOffice's default profile in it.
    TempHostDirectory home;
    const std::string userConfig = home.Path() + "config";
    WriteQuietProfile(userConfig + "/libreoffice/4");
    fs::copy_file(TAVOLIN_TEST_DECKS "/deck.odp", home.Path() + "deck.odp");
    fs::create_directories(home.Path() + "runtime");
    const std::string mark = "TAVOLIN_TEST_MARK=" + std::to_string(getpid());
    const std::vector<std::string> user = {"DISPLAY=" + server.Name(), "XDG_CONFIG_HOME=" + userConfig, mark};

    ChildProcess impress("soffice", {"--norestore", home.Path() + "deck.odp"}, user);
    MarkedOfficeGuard endImpress{mark};
    const auto deckWindow = [](const WindowFacts& facts) {
        return facts.title.starts_with("deck.odp") && IsOfficePresentationWindow(facts);
    };
    ASSERT_TRUE(WaitUntil([&] { return WindowShown(server.Name(), deckWindow); }, kOfficeStart)) << impress.Errors();
    ASSERT_EQ(OfficeProcessesWith(mark).size(), 1u);

    std::vector<std::string> hostEnvironment = user;
    hostEnvironment.insert(hostEnvironment.end(),
                           {"XDG_RUNTIME_DIR=" + home.Path() + "runtime", "TAVOLIN_UI=headless", "TAVOLIN_JOBS=2",
                            "TAVOLIN_OFFICE_PIPE=tavolin-driver-test-" + std::to_string(getpid())});
    ChildProcess host(TAVOLIN_SOURCE_DIR "/tavolin", {"run"}, hostEnvironment);
    MarkedOfficeGuard endSecond{mark};
    ASSERT_TRUE(host.WaitForError("Dialog: ", 300s)) << host.Errors();

    HandheldClient handheld = HandheldClient::Tcp(4343);
    ASSERT_TRUE(handheld.Connected());
    ASSERT_TRUE(handheld.Send(ConnectPacket("DeckServe", "Ann")));
    ASSERT_TRUE(handheld.ReceiveCommand(LINK_ACCEPTED)) << host.Errors();
    handheld.Send(MakePacketBytes(SHOW_SET_OPTIONS, Bytes{SHOW_OPTION_TITLES}));
    ASSERT_TRUE(WaitForDeckName(handheld, kOfficeStart)) << host.Errors();
    const std::string titles("Quarterly Results\0Slide 2\0Groups\0Slide 4\0", 41);
    const bool listed = WaitUntil([&] {
        std::optional<Bytes> got = handheld.ReceiveCommand(SHOW_TITLES, 2s);
        if (!got) handheld.Send(MakePacketBytes(SHOW_GET_TITLES, Bytes{}));
        return got && Payload(*got) == Bytes(titles.begin(), titles.end());
    }, 30s);
    EXPECT_TRUE(listed);
    EXPECT_EQ(OfficeProcessesWith(mark).size(), 1u) << "a second office runs beside the user's";

    // The host ends; the user's office, with its deck open, stays.
    handheld.Close();
    host.Signal(SIGTERM);
    EXPECT_EQ(host.WaitForExit(), 0) << host.Errors();
    EXPECT_EQ(OfficeProcessesWith(mark).size(), 1u);
}

}  // namespace
