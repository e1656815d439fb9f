// The key buttons as Qt widgets under the offscreen platform: their faces by the pixels they
// paint, their places above the input panel, clicks as packets on a connected link, and the
// repeat gate over real key events and its timer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <memory>

#include "key_button.h"
#include "key_buttons.h"
#include "key_panel.h"
#include "key_repeat_gate.h"
#include "link_test_support.h"
#include "qt_pump.h"
#include "wand_commands.h"

namespace {

using namespace std::chrono_literals;

// Checks a row of on-screen keys from three sides: the pixels they paint, their geometry above an
// input panel, and the packets their clicks put on a connected link. Each test gets a fresh window
// and key set, and calls Update with the panel up before it looks for a button. Clicks go through
// the widgets to the link, and the far end is read back with Sent, which hands over what came
// since the last read. The later tests feed hand-made key events to a repeat gate, whose strokes
// go to a list rather than to the link.
class KeyButtonsTest : public ::testing::Test {
protected:
    // Qt allows one QApplication at a time, so the whole suite shares this one. The platform has
    // to be in the environment before it is constructed, and argc and argv are static because
    // QApplication keeps referring to them for as long as it lives.
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "key_buttons_test";
        static char* argv[] = {name, nullptr};
        s_app = new QApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete s_app;
        s_app = nullptr;
    }

    // The Shift state is handed over as a callback, so a test changes what the next click sees
    // just by setting m_shift.
    void SetUp() override {
        m_window = std::make_unique<QWidget>();
        m_window->resize(240, 320);
        m_keys = std::make_unique<KeyButtons>(m_window.get(), m_connected.Link(), [this] { return m_shift; });
        m_window->show();
    }
    // The keys go before the window they were given, so they never hold a pointer to a destroyed
    // widget.
    void TearDown() override {
        m_keys.reset();
        m_window.reset();
    }

    // Finds a button by its object name, which is its label. It gives null until Update has first
    // been called with the panel up, as the buttons are not made before that.
    KeyButton* Key(const char* label) const { return m_window->findChild<KeyButton*>(label); }
    std::vector<Bytes> Sent() { return m_connected.Sent(); }

    static QApplication* s_app;
    ConnectedLink m_connected;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<KeyButtons> m_keys;
    bool m_shift = false;
};

QApplication* KeyButtonsTest::s_app = nullptr;

// A packet without payload: the command, then a payload length of zero in two bytes.
Bytes Bare(BYTE command) { return {command, 0, 0}; }

// The mask drops the alpha byte, so opaque black, 0xFF000000, compares equal to 0.
bool IsBlack(QRgb pixel) { return (pixel & 0xFFFFFF) == 0x000000; }
bool IsWhite(QRgb pixel) { return (pixel & 0xFFFFFF) == 0xFFFFFF; }

TEST_F(KeyButtonsTest, FacesAreWhiteRoundedKeysOnBlackAndBlackWhilePressedOrLatched) {
    m_keys->Update(true, 240);
    enum Look { Normal, Pressed, Latched };
    struct Case {
        const char* label;
        Look look;
    };
    // Alt comes latched first and normal after, which also shows that the latched face goes away
    // again.
    const Case cases[] = {{"Esc", Normal}, {"PrtSc", Normal}, {"F1", Normal}, {"PgUp", Normal},
                          {"Del", Pressed}, {"F12", Pressed}, {"Alt", Latched}, {"Alt", Normal}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + std::to_string(c.look));
        KeyButton* key = Key(c.label);
        ASSERT_NE(key, nullptr);
        key->setDown(c.look == Pressed);
        key->SetLatched(c.look == Latched);
        const QImage face = key->grab().toImage();
        const int w = face.width(), h = face.height();
        ASSERT_EQ(h, 17);
        const bool dark = c.look != Normal;
        // The edge and the corners are black whatever the look.
        for (int x = 0; x < w; ++x) {
            EXPECT_TRUE(IsBlack(face.pixel(x, 0)) && IsBlack(face.pixel(x, h - 1))) << x;
        }
        for (int y = 0; y < h; ++y) {
            EXPECT_TRUE(IsBlack(face.pixel(0, y)) && IsBlack(face.pixel(w - 1, y))) << y;
        }
        // One pixel in from each corner is still black even on a white key, and that is what makes
        // the corners look round.
        for (QPoint corner : {QPoint(1, 1), QPoint(w - 2, 1), QPoint(1, h - 2), QPoint(w - 2, h - 2)}) {
            EXPECT_TRUE(IsBlack(face.pixel(corner))) << corner.x() << "," << corner.y();
        }
        // Inside: the key's own colour along the edge, where the label does not reach, and the
        // label in the other colour.
        const QRgb key_colour = dark ? 0x000000 : 0xFFFFFF;
        // The points right beside the rounded corners, such as (2, 1) and (1, 2), already have the
        // key's colour, so the rounding takes exactly one pixel per corner.
        for (QPoint inside : {QPoint(2, 1), QPoint(1, 2), QPoint(w - 3, h - 2), QPoint(w - 2, h - 3), QPoint(w / 2, 1),
                              QPoint(1, h / 2)}) {
            EXPECT_EQ(face.pixel(inside) & 0xFFFFFF, key_colour) << inside.x() << "," << inside.y();
        }
        // Counts pixels of the label's colour, leaving out a two-pixel border. The bound is loose
        // on purpose of the check: some text must be there, whatever font draws it.
        int label = 0;
        for (int y = 2; y < h - 2; ++y) {
            for (int x = 2; x < w - 2; ++x) label += dark ? IsWhite(face.pixel(x, y)) : IsBlack(face.pixel(x, y));
        }
        EXPECT_GT(label, 10);
        // The widget outlives the case, so its look is put back for a later case on the same key.
        key->setDown(false);
        key->SetLatched(false);
    }
}

// Rows are counted upwards from the panel, 16 pixels apart and 17 high. With the panel's top at
// 240, Esc in row 3 stands at 240 - 48 = 192 and Alt in row 1 at 240 - 16 = 224.
TEST_F(KeyButtonsTest, TheButtonsStandInThreeRowsAboveTheInputPanelOnceItIsUp) {
    m_keys->Update(false, 320);
    EXPECT_TRUE(m_keys->Buttons().empty());
    EXPECT_EQ(m_keys->ReservedHeight(), 0);

    m_keys->Update(true, 240);
    ASSERT_EQ(m_keys->Buttons().size(), size_t(KEY_PANEL_KEYS));
    EXPECT_EQ(m_keys->ReservedHeight(), 48);
    // A copy, not a reference, so that the comparison at the end is with the pointers of the first
    // showing.
    const std::vector<KeyButton*> made = m_keys->Buttons();
    auto placed = [&](int bottom) {
        for (int i = 0; i < KEY_PANEL_KEYS; ++i) {
            const KeyEntry& entry = KeyPanelTable()[i];
            EXPECT_EQ(made[size_t(i)]->geometry(), QRect(entry.x, bottom - 16 * entry.row, entry.width, 17)) << i;
            EXPECT_TRUE(made[size_t(i)]->isVisible()) << i;
        }
    };
    placed(240);
    EXPECT_EQ(Key("Esc")->geometry(), QRect(0, 192, 33, 17));
    EXPECT_EQ(Key("Alt")->geometry(), QRect(192, 224, 48, 17));

    // The window as a whole: the rows touch, and a neighbour's edge is the key's own.
    const QImage window = m_window->grab().toImage();
    // Esc is 33 wide from x = 0, so its last column is 32, the same column where Ins begins.
    EXPECT_TRUE(IsBlack(window.pixel(32, 200)));   // Esc's right edge, Ins's left
    EXPECT_TRUE(IsWhite(window.pixel(33, 194)));   // inside Ins
    EXPECT_TRUE(IsBlack(window.pixel(2, 208)));    // Esc's bottom edge on F1's top
    EXPECT_TRUE(IsBlack(window.pixel(239, 232)));  // Alt's right edge

    m_keys->Update(false, 320);
    EXPECT_EQ(m_keys->ReservedHeight(), 0);
    for (KeyButton* key : made) EXPECT_FALSE(key->isVisible());
    // Up again over a window that has grown: the same buttons, on the panel's new edge.
    m_keys->Update(true, 300);
    // Equal pointers mean that lowering the panel only hides the buttons; they are neither deleted
    // nor made anew.
    EXPECT_EQ(m_keys->Buttons(), made);
    placed(300);
}

// The Alt button sends Alt down at once and stays latched until one more key or character has gone
// out, and Alt up follows that. The callback set with SetOnKey hears the clicked commands but not
// the Alt up that follows by itself, so told has five entries where the link carries seven
// packets.
TEST_F(KeyButtonsTest, ClicksSendTheirKeysWithAltAsOneShot) {
    m_keys->Update(true, 240);
    std::vector<int> told;
    m_keys->SetOnKey([&](int command) { told.push_back(command); });

    QTest::mouseClick(Key("Alt"), Qt::LeftButton);
    EXPECT_TRUE(m_keys->AltLatched());
    EXPECT_TRUE(Key("Alt")->Latched());
    QTest::mouseClick(Key("F4"), Qt::LeftButton);
    EXPECT_FALSE(Key("Alt")->Latched());
    // Shift is looked up at the moment of the click: held, the button sends Pause; not held,
    // Break.
    m_shift = true;
    QTest::mouseClick(Key("Pause"), Qt::LeftButton);
    m_shift = false;
    QTest::mouseClick(Key("Pause"), Qt::LeftButton);
    QTest::mouseClick(Key("Alt"), Qt::LeftButton);
    // A typed character does not pass through the buttons, so its sender reports it here to let
    // the latched Alt go.
    m_keys->AfterCharacter();
    EXPECT_EQ(Sent(), (std::vector<Bytes>{Bare(WAND_ALT_DOWN), Bare(0x3D), Bare(WAND_ALT_UP), Bare(WAND_KEY_PAUSE),
                                          Bare(WAND_KEY_BREAK), Bare(WAND_ALT_DOWN), Bare(WAND_ALT_UP)}));
    EXPECT_EQ(told, (std::vector<int>{WAND_ALT_DOWN, 0x3D, WAND_KEY_PAUSE, WAND_KEY_BREAK, WAND_ALT_DOWN}));
    EXPECT_FALSE(Key("Alt")->Latched());

    // A button held down shows pressed, and keeps the keyboard focus where it was.
    m_window->setFocus();
    QTest::mousePress(Key("Home"), Qt::LeftButton);
    EXPECT_TRUE(IsBlack(Key("Home")->grab().toImage().pixel(2, 2)));
    QTest::mouseRelease(Key("Home"), Qt::LeftButton);
    // Press and release of the mouse together make one packet, not a down and an up.
    EXPECT_EQ(Sent(), (std::vector<Bytes>{Bare(WAND_KEY_HOME)}));
    EXPECT_FALSE(Key("Home")->hasFocus());
}

// The timestamp is set by hand, so a test decides how far apart the gate sees two events without
// having to wait.
std::unique_ptr<QKeyEvent> Event(QEvent::Type type, int key, bool autoRepeat, ulong timeMs, const QString& text = {}) {
    auto event = std::make_unique<QKeyEvent>(type, key, Qt::NoModifier, text, autoRepeat);
    event->setTimestamp(timeMs);
    return event;
}

TEST_F(KeyButtonsTest, TheGatePassesOnePressAndOneReleaseOfAHeldKey) {
    std::vector<std::pair<int, bool>> heard;
    KeyRepeatGate gate([&](const KeyStroke& stroke) { heard.emplace_back(stroke.key, stroke.pressed); });
    gate.Press(*Event(QEvent::KeyPress, Qt::Key_Return, false, 1000, "\r"));
    // Repeats with and without their flag, as X sends them.
    for (ulong t = 1500; t < 1700; t += 33) {
        gate.Release(*Event(QEvent::KeyRelease, Qt::Key_Return, t % 2 == 0, t));
        gate.Press(*Event(QEvent::KeyPress, Qt::Key_Return, t % 2 == 0, t));
    }
    EXPECT_EQ(heard, (std::vector<std::pair<int, bool>>{{Qt::Key_Return, true}}));
    gate.Release(*Event(QEvent::KeyRelease, Qt::Key_Return, false, 2000));
    // The last release goes once its moment has passed.
    ASSERT_TRUE(PumpUntil([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard[1], std::make_pair(int(Qt::Key_Return), false));
}

TEST_F(KeyButtonsTest, KeysHeldDownAndALatchedAltAreReleasedWhenTheWindowLetsGo) {
    m_keys->Update(true, 240);
    std::vector<std::pair<int, bool>> heard;
    KeyRepeatGate gate([&](const KeyStroke& stroke) { heard.emplace_back(stroke.key, stroke.pressed); });
    gate.Press(*Event(QEvent::KeyPress, Qt::Key_Control, false, 10));
    gate.Press(*Event(QEvent::KeyPress, Qt::Key_Escape, false, 20));
    gate.Press(*Event(QEvent::KeyPress, Qt::Key_Return, false, 30));
    // Return is let go before the window is, yet its release may still be waiting in the gate. It
    // must come out once, ahead of Control and Escape, which follow in the order they were
    // pressed.
    gate.Release(*Event(QEvent::KeyRelease, Qt::Key_Return, false, 40));
    QTest::mouseClick(Key("Alt"), Qt::LeftButton);
    // Takes the Alt down off the link, so that the later check sees only what the release sends.
    Sent();

    ReleaseHeldKeys(&gate, m_keys.get());
    EXPECT_EQ(heard, (std::vector<std::pair<int, bool>>{{Qt::Key_Control, true},
                                                        {Qt::Key_Escape, true},
                                                        {Qt::Key_Return, true},
                                                        {Qt::Key_Return, false},
                                                        {Qt::Key_Control, false},
                                                        {Qt::Key_Escape, false}}));
    EXPECT_EQ(Sent(), (std::vector<Bytes>{Bare(WAND_ALT_UP)}));
    EXPECT_FALSE(m_keys->AltLatched());
    // Nothing is left to release.
    ReleaseHeldKeys(&gate, m_keys.get());
    EXPECT_EQ(heard.size(), 6u);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(KeyButtonsTest, AWindowThatLetsGoReleasesItsKeysByItself) {
    m_keys->Update(true, 240);
    std::vector<std::pair<int, bool>> heard;
    KeyRepeatGate gate([&](const KeyStroke& stroke) { heard.emplace_back(stroke.key, stroke.pressed); });
    // Once constructed, the watch reacts to the window's own events; the test never calls it. It
    // is declared after the gate and so is destroyed before it.
    HeldKeysWatch watch(m_window.get(), &gate, m_keys.get());
    struct Case {
        const char* name;
        std::function<void()> leave;
        bool released;
    };
    // Losing the focus to a popup, as when the window opens its own menu, is the one way of
    // leaving that keeps keys and Alt held.
    const Case cases[] = {
        {"Deactivated", [&] { QEvent e(QEvent::WindowDeactivate); QCoreApplication::sendEvent(m_window.get(), &e); }, true},
        {"AMenuOfItsOwn", [&] { QFocusEvent e(QEvent::FocusOut, Qt::PopupFocusReason); QCoreApplication::sendEvent(m_window.get(), &e); }, false},
        {"Hidden", [&] { m_window->hide(); }, true},
        {"Closed", [&] { m_window->show(); m_window->close(); }, true},
    };
    ulong t = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        // The menu case leaves Return held. Releasing it here adds a stroke to heard, which is why
        // the list is cleared again afterwards.
        gate.ReleaseHeld();
        heard.clear();
        // Time moves on a full second per case, so a press is never close to the one of the case
        // before.
        gate.Press(*Event(QEvent::KeyPress, Qt::Key_Return, false, t += 1000));
        QTest::mouseClick(Key("Alt"), Qt::LeftButton);
        Sent();
        c.leave();
        if (c.released) {
            EXPECT_EQ(heard, (std::vector<std::pair<int, bool>>{{Qt::Key_Return, true}, {Qt::Key_Return, false}}));
            EXPECT_EQ(Sent(), (std::vector<Bytes>{Bare(WAND_ALT_UP)}));
        } else {
            EXPECT_EQ(heard.size(), 1u);
            EXPECT_TRUE(Sent().empty());
        }
        // Alt is latched no more either way, for the next case.
        m_keys->ReleaseAlt();
        Sent();
        // Hiding and closing leave the window invisible, and the next case needs it shown to leave
        // it again.
        m_window->show();
    }
}

}  // namespace
