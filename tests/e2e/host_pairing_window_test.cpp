// The real host's Pair a Phone window on an Xvfb of the test's own, reached at LAN addresses: the
// QR codes read back from the screen's pixels are the addresses that pair a phone, and using one
// puts the question on the PC.
#include <gtest/gtest.h>

// Qt before anything that brings in Xlib, whose macros clash with Qt's names.
#include "x_screen_grab.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>

#include "host_directory.h"
#include "host_instance.h"
#include "hotsync.h"
#include "main_frame.h"
#include "scoped_env.h"
#include "wait.h"
#include "web_socket_client.h"
#include "window_manager.h"
#include "xvfb_server.h"

namespace {

// What zbarimg reads in a picture, one code a line.
std::vector<std::string> ReadCodes(const QImage& screen, const std::string& folder) {
    const std::string file = folder + "screen.png";
    if (screen.isNull() || !screen.save(QString::fromStdString(file))) return {};
    std::vector<std::string> codes;
    if (FILE* zbar = ::popen((std::string(TAVOLIN_ZBARIMG) + " --quiet --raw " + file + " 2>/dev/null").c_str(), "r")) {
        char line[1024];
        while (std::fgets(line, sizeof line, zbar)) {
            std::string code(line);
            while (!code.empty() && (code.back() == '\n' || code.back() == '\r')) code.pop_back();
            if (!code.empty()) codes.push_back(code);
        }
        ::pclose(zbar);
    }
    return codes;
}

void Keep(const QImage& screen, const std::string& name) {
    if (const char* dir = std::getenv("TAVOLIN_TEST_SCREENSHOTS")) screen.save(QString(dir) + "/" + name.c_str());
}

TEST(HostPairingWindowTest, ItsQrCodesAreTheAddressesThatPairAPhone) {
    XvfbServer server(1024, 768);
    ASSERT_TRUE(server.Running()) << server.Error();
    WindowManager manager(server.Name());
    ASSERT_TRUE(manager.Running()) << manager.Errors();
    HostInstance instance{{}};
    instance.SeedSettings({DwordLine("AutoCloseHotSync", 0), DwordLine("AllowWeb", 1)});
    auto host = instance.Start({"-p"}, {"TAVOLIN_UI=qt", "DISPLAY=" + server.Name(), "DBUS_SESSION_BUS_ADDRESS",
                                        "QT_QPA_PLATFORM", "QT_QPA_PLATFORMTHEME"});

    // "Pair a Phone..." as the tray menu and the main dialog send it.
    ScopedEnv env;
    env.Set("XDG_RUNTIME_DIR", instance.RuntimeDir().c_str());
    HWND frame = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (frame = FindWindowA(nullptr, MAIN_FRAME_TITLE)) != nullptr; }))
        << host->Errors();
    ASSERT_TRUE(PostMessage(frame, WM_COMMAND, ID_PAIR_PHONE, 0));

    TempHostDirectory scratch;
    std::vector<std::string> codes;
    QImage screen;
    ASSERT_TRUE(WaitUntil(
        [&] {
            screen = GrabX(server.Name());
            codes = ReadCodes(screen, scratch.Path());
            return codes.size() >= 2;
        },
        std::chrono::seconds(20)))
        << "codes read: " << codes.size() << "\n" << host->Errors();
    Keep(screen, "pair-a-phone.png");

    // One code per LAN address, the same one-time token in each.
    const std::regex address(R"(https://(10\.71\.0\.[12]):4380(/pair\?t=[0-9a-f]{32}))");
    std::set<std::string> hosts, paths;
    for (const std::string& code : codes) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(code, parts, address)) << code;
        hosts.insert(parts[1]);
        paths.insert(parts[2]);
    }
    EXPECT_EQ(hosts, (std::set<std::string>{"10.71.0.1", "10.71.0.2"}));
    ASSERT_EQ(paths.size(), 1u);

    HttpsReply page = HttpsGet({"10.71.0.2", 4380}, *paths.begin());
    EXPECT_EQ(page.status, 200) << "the address in the code does not pair";
    // The question shows up on the PC as a window of its own.
    ASSERT_TRUE(WaitUntil([&] { return GrabX(server.Name()) != screen; }, std::chrono::seconds(10)));
    if (std::getenv("TAVOLIN_TEST_SCREENSHOTS")) {
        WaitUntil([] { return false; }, std::chrono::milliseconds(500));
        Keep(GrabX(server.Name()), "pair-question.png");
    }

    host->Signal(SIGTERM);
    EXPECT_EQ(host->WaitForExit(), 0) << host->Errors();
}

}  // namespace
