// The key-repeat gate on a real X server, keys typed through XTest: quick presses of one key all
// count, whether the server leaves out the releases between its repeats (as the gate asks) or
// sends them, and a key the server repeats goes once.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "detectable_auto_repeat.h"
#include "key_repeat_gate.h"
#include "qt_pump.h"
#include "x_hand.h"
#include "xvfb_server.h"

namespace {

using namespace std::chrono_literals;

// A window that passes its keys through a gate and keeps what the gate lets through, as "+H" and
// "-H", and how many presses and releases the server sent.
class GatedWindow : public QWidget {
public:
    GatedWindow() : m_gate([this](const KeyStroke& s) { heard += (s.pressed ? "+" : "-") + Name(s.key); }) {
        setFixedSize(200, 200);
        setFocusPolicy(Qt::StrongFocus);
    }
    static std::string Name(int key) { return key == Qt::Key_Space ? "_" : std::string(1, char(key)); }

    std::string heard;
    int pressesSent = 0;
    int releasesSent = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        ++pressesSent;
        m_gate.Press(*event);
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        ++releasesSent;
        m_gate.Release(*event);
    }

private:
    KeyRepeatGate m_gate;
};

// One X server and one application for every test.
class OnX : public ::testing::Environment {
public:
    void SetUp() override {
        server = std::make_unique<XvfbServer>(640, 480);
        ASSERT_TRUE(server->Running()) << server->Error();
        setenv("DISPLAY", server->Name().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // Qt's own event loop rather than glib's, whose threads the thread sanitizer cannot follow.
        setenv("QT_NO_GLIB", "1", 1);
        static int argc = 1;
        static char name[] = "key_repeat_gate_x11_test";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override {
        app.reset();
        server.reset();
    }

    static inline std::unique_ptr<XvfbServer> server;
    static inline std::unique_ptr<QApplication> app;
};
const auto* const kOnX = ::testing::AddGlobalTestEnvironment(new OnX);

class KeyRepeatGateOnX : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(OnX::app);
        m_window.show();
        m_window.activateWindow();
        m_window.setFocus();
        ASSERT_TRUE(PumpUntil([&] { return m_window.isActiveWindow() && m_window.hasFocus(); }, 10s));
        ASSERT_TRUE(m_hand.Open());
    }

    GatedWindow m_window;
    XHand m_hand{OnX::server->Name()};
};

// The gate asks for repeats as presses alone; the other way is the server's default.
class KeyRepeatGateOnServers : public KeyRepeatGateOnX, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        KeyRepeatGateOnX::SetUp();
        ASSERT_TRUE(SetDetectableAutoRepeat(GetParam()));
    }
};

TEST_P(KeyRepeatGateOnServers, QuickPressesOfOneKeyAllCount) {
    // 20 ms from a release to the next press, 40 ms held: double letters typed briskly.
    const std::string typed = "hello 100";
    std::string expected;
    for (char c : typed) {
        const unsigned long keysym = c == ' ' ? XK_space : (unsigned long)c;
        m_hand.KeyLater(keysym, true, 20);
        m_hand.KeyLater(keysym, false, 40);
        const std::string name = c == ' ' ? "_" : std::string(1, char(std::toupper(c)));
        expected += "+" + name + "-" + name;
    }
    // A key let through twice would fill it early, one lost would leave it short.
    EXPECT_TRUE(PumpUntil([&] { return m_window.heard.size() >= expected.size(); }, 10s));
    EXPECT_EQ(m_window.heard, expected);
}

// As the gate asks the server. (With a release and a press per repeat, Qt's event thread can hand
// the press over after the release has been settled.)
TEST_F(KeyRepeatGateOnX, AKeyTheServerRepeatsGoesOnce) {
    m_hand.KeyLater(XK_a, true, 0);
    m_hand.KeyLater(XK_a, false, 1500);
    EXPECT_TRUE(PumpUntil([&] { return m_window.heard == "+A-A"; }, 10s)) << m_window.heard;
    // The server did repeat it, past its delay of 660 ms at 25 a second, with no releases between.
    EXPECT_GT(m_window.pressesSent, 5);
    EXPECT_EQ(m_window.releasesSent, 1);
    m_hand.KeyLater(XK_b, true, 0);
    m_hand.KeyLater(XK_b, false, 0);
    EXPECT_TRUE(PumpUntil([&] { return m_window.heard == "+A-A+B-B"; }, 10s)) << m_window.heard;
}

INSTANTIATE_TEST_SUITE_P(Server, KeyRepeatGateOnServers, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "RepeatsAsPressesAlone" : "RepeatsAsReleaseAndPress"; });

}  // namespace
