// The handheld furniture on a real X server: the probe program's window read back pixel by pixel.
#include <gtest/gtest.h>
#include <signal.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "child_process.h"
#include "wait.h"
#include "x_pixels.h"
#include "xvfb_server.h"

namespace {

constexpr int64_t kRootBlack = 0x000000;  // Xvfb's root, before anything is drawn
constexpr int64_t kPicture = 0x336699;
constexpr int64_t kPanelGrey = 0x808080;

class HandheldOnX : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tavolin-handheld-x-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_runtime = pattern;
        m_server = std::make_unique<XvfbServer>(640, 480);
        ASSERT_TRUE(m_server->Running()) << m_server->Error();
        m_display = XOpenDisplay(m_server->Name().c_str());
        ASSERT_NE(m_display, nullptr);
    }
    void TearDown() override {
        if (m_probe) {
            m_probe->Signal(SIGTERM);
            m_probe->WaitForExit();
        }
        if (m_display) XCloseDisplay(m_display);
        m_server.reset();
        std::filesystem::remove_all(m_runtime);
    }

    std::vector<std::string> Environment() const {
        return {"DISPLAY=" + m_server->Name(), "XDG_RUNTIME_DIR=" + m_runtime, "QT_QPA_PLATFORM", "TAVOLIN_UI",
                "WAYLAND_DISPLAY"};
    }

    // Starts the probe and finds where its window is on the screen.
    void Start(const std::vector<std::string>& arguments) {
        m_probe = std::make_unique<ChildProcess>(TAVOLIN_HANDHELD_PROBE, arguments, Environment());
        ASSERT_TRUE(m_probe->WaitForError("ready")) << m_probe->Errors();
        const std::string said = m_probe->Errors();
        ASSERT_EQ(std::sscanf(said.c_str() + said.find(" at ") + 4, "%d,%d", &m_x, &m_y), 2) << said;
    }

    // Waits until the window's pixel at (x, y) is `colour`, or says what it was.
    ::testing::AssertionResult ShowsAt(int x, int y, int64_t colour) {
        int64_t seen = -1;
        if (WaitUntil([&] { return (seen = ReadScreenPixel(m_display, m_x + x, m_y + y)) == colour; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "at (" << x << ", " << y << ") 0x" << std::hex << seen
                                             << " instead of 0x" << colour;
    }
    // Only once the window has been drawn (a ShowsAt has held): the root's black counts as absent.
    ::testing::AssertionResult NotAt(int x, int y, int64_t colour) {
        const int64_t seen = ReadScreenPixel(m_display, m_x + x, m_y + y);
        if (seen != colour && seen != kRootBlack && seen >= 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "at (" << x << ", " << y << ") 0x" << std::hex << seen;
    }

    void Command(int id) {
        ChildProcess sender(TAVOLIN_HANDHELD_PROBE, {"--command", std::to_string(id)}, Environment());
        ASSERT_EQ(sender.WaitForExit(), 0) << sender.Errors();
    }

    std::string m_runtime;
    std::unique_ptr<XvfbServer> m_server;
    Display* m_display = nullptr;
    std::unique_ptr<ChildProcess> m_probe;
    int m_x = 0, m_y = 0;
};

// 240 x 320: the bar takes two rows (52 pixels), the picture band its 193 from there, the
// panel the bottom 80 while it is up.
TEST_F(HandheldOnX, PanelUpCoversTheBottomAndDownGivesItBackToTheNotes) {
    Start({"--sip", "up"});
    EXPECT_TRUE(ShowsAt(120, 320 - 40, kPanelGrey));
    EXPECT_TRUE(ShowsAt(120, 52, kPicture)) << "the picture starts under the bar's two rows";
    EXPECT_TRUE(NotAt(120, 51, kPicture)) << "the second row of the bar";
    EXPECT_TRUE(NotAt(1, 100, kPicture)) << "the bands are inset by two pixels";
    EXPECT_TRUE(ShowsAt(2, 100, kPicture));
    EXPECT_TRUE(ShowsAt(237, 100, kPicture));
    EXPECT_TRUE(NotAt(238, 100, kPicture));
    EXPECT_TRUE(ShowsAt(120, 239, kPicture)) << "the picture down to where the panel begins";

    Command(2);  // the panel goes down
    EXPECT_TRUE(m_probe->WaitForError("panel down"));
    EXPECT_TRUE(ShowsAt(120, 320 - 10, 0xFFFFFF)) << "the notes box where the panel was";
    EXPECT_TRUE(ShowsAt(120, 52 + 192, kPicture)) << "the picture keeps its height";
    EXPECT_TRUE(NotAt(120, 52 + 193, kPicture)) << "the gripper under it";
}

TEST_F(HandheldOnX, AWideWindowHasItsBarInOneRow) {
    Start({"--screen", "480x320"});
    EXPECT_TRUE(ShowsAt(240, 26, kPicture)) << "the picture starts under one row";
    EXPECT_TRUE(NotAt(240, 25, kPicture));
    EXPECT_TRUE(ShowsAt(477, 100, kPicture));
}

}  // namespace
