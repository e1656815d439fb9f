// DeskWand's window under the offscreen platform, over a real serial link (a pseudo-terminal the
// window's link opens as COM1): Qt's keys and pen as packets, the key buttons above the input
// panel as drawn and clicked, the pen menus' checks, and the Options dialog's rules.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QRadioButton>
#include <memory>

#include "command_bar.h"
#include "deskwand_dialogs.h"
#include "deskwand_window.h"
#include "dialog_units.h"
#include "key_button.h"
#include "link_test_support.h"
#include "packet.h"
#include "qt_pump.h"
#include "recording_shell.h"
#include "registry.h"
#include "scoped_env.h"
#include "wand_commands.h"

namespace {

using namespace std::chrono_literals;

const Bytes kAnn{'A', 'n', 'n', 0};

Bytes Bare(BYTE command) { return {command, 0, 0}; }
Bytes With(BYTE command, std::initializer_list<BYTE> payload) {
    Bytes packet{command, BYTE(payload.size()), 0};
    for (BYTE b : payload) packet.push_back(b);
    return packet;
}

class DeskWandWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_env.Set("QT_QPA_PLATFORM", "offscreen");
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
        SetDeviceName("Ann");
    }
    void TearDown() override {
        m_window.reset();
        m_app.reset();
    }

    // A window on what is stored, its link accepted by the host end.
    void Open(int plugin = 0) {
        HKEY key;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Tavolin\\DeskWand", &key, nullptr), ERROR_SUCCESS);
        const BYTE index[4] = {BYTE(plugin), 0, 0, 0};
        RegSetValueExA(key, "Plugin", REG_BINARY, index, 4);
        RegCloseKey(key);
        m_window = std::make_unique<DeskWandWindow>(false);
        m_window->resize(240, 320);
        m_window->Start();
        std::optional<Bytes> connect = Peer().Receive();
        ASSERT_TRUE(connect.has_value());
        ASSERT_EQ(connect->at(0), LINK_CONNECT);
        ASSERT_TRUE(Peer().Send({LINK_ACCEPTED, 0, 0}));
        ASSERT_TRUE(PumpUntil([&] {
            m_window->Wand().Pump();
            return m_window->Wand().Link().connected == TRUE;
        }));
    }

    HandheldClient& Peer() { return m_host->Peer(); }

    // What the window sent, up to a marker typed now: the Down key, whose release comes a moment
    // late as every key's does, after those before it.
    std::vector<Bytes> Sent() {
        Key(QEvent::KeyPress, Qt::Key_Down);
        Key(QEvent::KeyRelease, Qt::Key_Down);
        std::vector<Bytes> sent;
        const bool marked = PumpUntil([&] {
            while (std::optional<Bytes> packet = Peer().Receive(20ms)) {
                if (*packet == Bare(WAND_KEY_DOWN)) return true;
                sent.push_back(*packet);
            }
            return false;
        });
        EXPECT_TRUE(marked) << "connected " << m_window->Wand().Link().connected << " sent " << sent.size();
        return sent;
    }

    void Key(QEvent::Type type, int key, const QString& text = {}, bool repeat = false) {
        QKeyEvent event(type, key, Qt::NoModifier, text, repeat);
        QCoreApplication::sendEvent(m_window.get(), &event);
    }
    void Pen(QEvent::Type type, QPoint at) {
        QWidget& pad = m_window->Pad();
        const QPointF local = pad.mapFrom(m_window.get(), at);
        QMouseEvent event(type, local, pad.mapToGlobal(local), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&pad, &event);
    }

    ScopedEnv m_env;
    ScopedConfigHome m_config;
    std::unique_ptr<FakeHost> m_host = MakeSerialHost(m_config.Path());
    RecordingShell m_shell;
    std::unique_ptr<DeskWandWindow> m_window;

private:
    int m_argc = 1;
    char m_name[32] = "deskwand_window_test";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_app;
};

TEST_F(DeskWandWindowTest, QtKeysAndThePadsPenBecomePackets) {
    Open();
    Key(QEvent::KeyPress, Qt::Key_A, QStringLiteral("a"));
    Key(QEvent::KeyRelease, Qt::Key_A, QStringLiteral("a"));
    Key(QEvent::KeyPress, Qt::Key_Eacute, QStringLiteral("é"));
    // Enter held with its auto-repeat: one press of the left button, one release.
    Key(QEvent::KeyPress, Qt::Key_Return, QStringLiteral("\r"));
    Key(QEvent::KeyRelease, Qt::Key_Return, QStringLiteral("\r"), true);
    Key(QEvent::KeyPress, Qt::Key_Return, QStringLiteral("\r"), true);
    Key(QEvent::KeyRelease, Qt::Key_Return, QStringLiteral("\r"));
    Key(QEvent::KeyPress, Qt::Key_Up);
    Key(QEvent::KeyRelease, Qt::Key_Up);
    EXPECT_EQ(Sent(), (std::vector<Bytes>{With(WAND_CHAR, {'a'}), With(WAND_CHAR, {0xE9}), Bare(WAND_LEFT_DOWN),
                                          Bare(WAND_LEFT_UP), Bare(WAND_KEY_UP)}));
    // A stroke on the pad, then a tap.
    const QPoint middle(120, 150);
    Pen(QEvent::MouseButtonPress, middle);
    Pen(QEvent::MouseMove, middle + QPoint(8, -4));
    Pen(QEvent::MouseButtonRelease, middle + QPoint(8, -4));
    Pen(QEvent::MouseButtonPress, middle);
    Pen(QEvent::MouseButtonRelease, middle);
    EXPECT_EQ(Sent(), (std::vector<Bytes>{With(WAND_MOVE, {2, 0xFF}), Bare(WAND_LEFT_DOWN), Bare(WAND_LEFT_UP)}));

    // Ctrl and Enter held when the window loses the keyboard are let go on the PC, and pressed
    // again afterwards they go down again.
    Key(QEvent::KeyPress, Qt::Key_Control);
    Key(QEvent::KeyPress, Qt::Key_Return, QStringLiteral("\r"));
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(m_window.get(), &deactivate);
    Key(QEvent::KeyPress, Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(Sent(), (std::vector<Bytes>{Bare(WAND_CTRL_DOWN), Bare(WAND_LEFT_DOWN), Bare(WAND_CTRL_UP),
                                          Bare(WAND_LEFT_UP), Bare(WAND_LEFT_DOWN)}));
}

TEST_F(DeskWandWindowTest, KeyButtonsStandAboveTheInputPanelWithShiftAndTypedCharacters) {
    Open();
    EXPECT_TRUE(m_window->Keys().Buttons().empty());
    m_window->Panel().SetUp(true);
    const std::vector<KeyButton*>& keys = m_window->Keys().Buttons();
    ASSERT_EQ(keys.size(), size_t(KEY_PANEL_KEYS));
    const int bottom = 320 - InputPanel::kHeight;
    for (int i = 0; i < KEY_PANEL_KEYS; ++i) {
        const KeyEntry& entry = KeyPanelTable()[i];
        EXPECT_EQ(keys[size_t(i)]->geometry(), QRect(entry.x, bottom - 16 * entry.row, entry.width, 17)) << i;
        EXPECT_TRUE(keys[size_t(i)]->isVisible());
    }
    // The grey panel below the keys, the white pad above them.
    const QImage shown = m_window->grab().toImage();
    EXPECT_EQ(shown.pixelColor(120, bottom + 40), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(shown.pixelColor(120, bottom - 60), QColor(Qt::white));

    // Alt waits for the next key, a typed character too; Pause is Pause while Shift is held.
    keys[KEY_ALT_INDEX]->click();
    Key(QEvent::KeyPress, Qt::Key_X, QStringLiteral("x"));
    Key(QEvent::KeyPress, Qt::Key_Shift);
    keys[KEY_PAUSE_INDEX]->click();
    Key(QEvent::KeyRelease, Qt::Key_Shift);
    EXPECT_EQ(Sent(), (std::vector<Bytes>{Bare(WAND_ALT_DOWN), With(WAND_CHAR, {'x'}), Bare(WAND_ALT_UP),
                                          Bare(WAND_KEY_PAUSE)}));
    keys[KEY_PAUSE_INDEX]->click();
    // A latched Alt goes up when the window loses the keyboard.
    keys[KEY_ALT_INDEX]->click();
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(m_window.get(), &deactivate);
    EXPECT_EQ(Sent(), (std::vector<Bytes>{Bare(WAND_KEY_BREAK), Bare(WAND_ALT_DOWN), Bare(WAND_ALT_UP)}));
    EXPECT_EQ(keys[0]->focusPolicy(), Qt::NoFocus);

    m_window->Panel().SetUp(false);
    for (KeyButton* key : keys) EXPECT_FALSE(key->isVisible());
    // The whole pad again, white down to the bottom.
    EXPECT_EQ(m_window->grab().toImage().pixelColor(120, 310), QColor(Qt::white));
}

TEST_F(DeskWandWindowTest, PenMenusSendTheirChoiceAndShowTheScribblePluginsReports) {
    Open(1);
    m_window->ColourMenu()->actions()[4]->trigger();
    m_window->ShapeMenu()->actions()[1]->trigger();
    m_window->Bar().Action(IDB_REFRESH)->trigger();
    EXPECT_EQ(Sent(), (std::vector<Bytes>{With('b', {4}), With('c', {1}), Bare('f')}));
    EXPECT_TRUE(m_window->ColourMenu()->actions()[4]->isChecked());

    ASSERT_TRUE(Peer().Send(With('b', {6})));
    ASSERT_TRUE(PumpUntil([&] { return m_window->ColourMenu()->actions()[6]->isChecked(); }));
    EXPECT_FALSE(m_window->ColourMenu()->actions()[4]->isChecked());
    EXPECT_TRUE(m_window->Bar().MenuAction(IDM_PLUGIN_DESKWAND + 1)->isChecked());
    EXPECT_FALSE(m_window->Bar().MenuAction(IDM_PLUGIN_DESKWAND)->isChecked());
}

TEST_F(DeskWandWindowTest, OptionsStayOpenUntilTheirChoicesAreValid) {
    DeskWandSettings settings;
    OptionsDialog dialog(settings, nullptr);
    auto* network = dialog.findChild<QRadioButton*>(QStringLiteral("type1008"));
    auto* host = dialog.findChild<QLineEdit*>(QStringLiteral("host1005"));
    ASSERT_TRUE(network && host);
    EXPECT_TRUE(dialog.findChild<QRadioButton*>(QStringLiteral("type1006"))->isChecked());
    const QSize at = DialogUnitsToPixels(dialog.font(), 66, 50);
    EXPECT_EQ(host->pos(), QPoint(at.width(), at.height()));

    dialog.open();
    network->setChecked(true);
    dialog.accept();
    host->setText(QStringLiteral("desk.local"));
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(m_shell.Boxes().size(), 2u);
    EXPECT_EQ(m_shell.Boxes()[0].text, "A Hostname must be entered.");
    EXPECT_EQ(m_shell.Boxes()[0].caption, "Error");
    EXPECT_EQ(m_shell.Boxes()[0].type, MB_ICONEXCLAMATION | MB_OK);

    host->setText(QStringLiteral("192.168.7.40"));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Chosen().connType, CONN_NETWORK);
    EXPECT_STREQ(dialog.Chosen().hostname, "192.168.7.40");
}

}  // namespace
