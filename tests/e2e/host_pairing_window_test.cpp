// The real host's Pair a Phone window on an Xvfb of the test's own, reached at LAN addresses: the
// QR codes read back from the screen's pixels are the addresses that pair a phone, each the same
// as the address shown under it, and using one puts the question on the PC.
#include <gtest/gtest.h>

// Qt before anything that brings in Xlib, whose macros clash with Qt's names.
#include "x_screen_grab.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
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
#include "x_hand.h"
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

// A QR code on the screen and where its picture is: the codes are drawn with a quiet zone of pure
// white, which nothing else in the window is, so each picture shows as rows of white long runs.
struct ShownCode {
    std::string text;
    QRect picture;
};

std::vector<ShownCode> ShownCodes(const QImage& screen, const std::string& folder) {
    constexpr int kLongRun = 120;
    std::map<std::pair<int, int>, std::pair<int, int>> rowsOfRun;  // (first x, last x) -> (top, bottom)
    for (int y = 0; y < screen.height(); ++y) {
        for (int x = 0; x < screen.width();) {
            int end = x;
            while (end < screen.width() && (screen.pixel(end, y) & 0xFFFFFF) == 0xFFFFFF) ++end;
            if (end - x >= kLongRun) {
                auto [it, fresh] = rowsOfRun.try_emplace({x, end - 1}, y, y);
                it->second.second = y;
            }
            x = end + 1;
        }
    }
    std::vector<ShownCode> shown;
    for (const auto& [run, rows] : rowsOfRun) {
        const QRect picture(QPoint(run.first, rows.first), QPoint(run.second, rows.second));
        if (picture.height() < kLongRun) continue;
        std::vector<std::string> codes = ReadCodes(screen.copy(picture), folder);
        if (codes.size() == 1) shown.push_back({codes.front(), picture});
    }
    return shown;
}

// Where to press and let go to select the line of text under a picture, centred on it: on its
// first glyph's left edge (the label may end there) and past its last.
std::optional<std::pair<XHand::Point, XHand::Point>> TextUnder(const QImage& screen, const QRect& picture) {
    const auto dark = [&](int x, int y) { return qGray(screen.pixel(x, y)) < 100; };
    const auto darkRow = [&](int y) {
        for (int x = picture.left(); x <= picture.right(); ++x) {
            if (dark(x, y)) return true;
        }
        return false;
    };
    int top = picture.bottom() + 1;
    while (top < screen.height() && !darkRow(top)) ++top;
    int bottom = top;
    while (bottom + 1 < screen.height() && darkRow(bottom + 1)) ++bottom;
    if (top >= screen.height()) return std::nullopt;
    const auto darkColumn = [&](int x) {
        for (int y = top; y <= bottom; ++y) {
            if (dark(x, y)) return true;
        }
        return false;
    };
    // The text ends where no glyph follows for wider than a space, or at the window's edge, where
    // the row above the text stops being the window's background.
    constexpr int kGap = 16;
    const QRgb background = screen.pixel(picture.center().x(), top - 2);
    const auto inside = [&](int x) { return x >= 0 && x < screen.width() && screen.pixel(x, top - 2) == background; };
    int left = picture.center().x(), right = left;
    for (int x = left, blank = 0; inside(x) && blank < kGap; --x) {
        if (darkColumn(x)) left = x, blank = 0;
        else ++blank;
    }
    for (int x = right, blank = 0; inside(x) && blank < kGap; ++x) {
        if (darkColumn(x)) right = x, blank = 0;
        else ++blank;
    }
    const int middle = (top + bottom) / 2;
    return std::make_pair(XHand::Point(left + 1, middle), XHand::Point(right + 8, middle));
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
    std::vector<ShownCode> shown;
    QImage screen;
    ASSERT_TRUE(WaitUntil(
        [&] {
            screen = GrabX(server.Name());
            shown = ShownCodes(screen, scratch.Path());
            return shown.size() >= 2;
        },
        std::chrono::seconds(20)))
        << "codes read: " << shown.size() << "\n" << host->Errors();
    Keep(screen, "pair-a-phone.png");

    // One code per LAN address, the same one-time token in each.
    const std::regex address(R"(https://(10\.71\.0\.[12]):4380(/pair\?t=[0-9a-f]{32}))");
    std::set<std::string> hosts, paths;
    for (const ShownCode& code : shown) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(code.text, parts, address)) << code.text;
        hosts.insert(parts[1]);
        paths.insert(parts[2]);
    }
    EXPECT_EQ(hosts, (std::set<std::string>{"10.71.0.1", "10.71.0.2"}));
    ASSERT_EQ(paths.size(), 1u);

    // The address under each code is the code's own, as a user selecting it with the mouse gets it.
    XHand hand(server.Name());
    ASSERT_TRUE(hand.Open());
    for (const ShownCode& code : shown) {
        std::optional<std::pair<XHand::Point, XHand::Point>> text = TextUnder(screen, code.picture);
        ASSERT_TRUE(text) << "no text under the code of " << code.text;
        hand.Drag(text->first, text->second);
        std::optional<std::string> selected;
        EXPECT_TRUE(WaitUntil([&] { return (selected = hand.Selection()) == code.text; }, std::chrono::seconds(5)))
            << "shown under the code: " << selected.value_or("(nothing)") << "\nin the code: " << code.text;
    }
    screen = GrabX(server.Name());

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
