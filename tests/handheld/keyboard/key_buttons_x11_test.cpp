// The key buttons on a real X server: the window's pixels read back from Xvfb show the faces as
// painted, latched Alt and a pressed key included.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <cstdlib>
#include <memory>

#include "key_button.h"
#include "key_buttons.h"
#include "link_test_support.h"
#include "qt_pump.h"
#include "xvfb_server.h"

namespace {

using namespace std::chrono_literals;

TEST(KeyButtonsOnX, TheServerShowsTheFacesAsPainted) {
    XvfbServer server(640, 480);
    ASSERT_TRUE(server.Running()) << server.Error();
    setenv("DISPLAY", server.Name().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Qt's own event loop rather than glib's: glib's threads sync in ways the thread sanitizer
    // cannot see, and the test needs nothing of glib.
    setenv("QT_NO_GLIB", "1", 1);
    int argc = 1;
    char name[] = "key_buttons_x11_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    ConnectedLink link;
    QWidget window;
    window.setFixedSize(240, 320);
    window.setAutoFillBackground(true);
    KeyButtons keys(&window, link.Link());
    keys.Update(true, 240);
    window.show();
    window.findChild<KeyButton*>("Alt")->SetLatched(true);
    window.findChild<KeyButton*>("Del")->setDown(true);

    // What Qt paints, and what the server shows once the window is up and drawn.
    const QImage painted = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage shown;
    ASSERT_TRUE(PumpUntil([&] {
        if (!window.isVisible()) return false;
        shown = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        return shown.size() == painted.size() && shown.pixel(200, 200) == painted.pixel(200, 200) &&
               shown.pixel(66, 198) == 0xFF000000;
    }, 10s));
    // The three rows of keys, every pixel.
    EXPECT_TRUE(shown.copy(0, 192, 240, 49) == painted.copy(0, 192, 240, 49));
    // Esc white inside its black edge, Del pressed and Alt latched all black there.
    EXPECT_EQ(shown.pixel(0, 192), 0xFF000000u);
    EXPECT_EQ(shown.pixel(2, 193), 0xFFFFFFFFu);
    EXPECT_EQ(shown.pixel(66, 194), 0xFF000000u);
    EXPECT_EQ(shown.pixel(194, 226), 0xFF000000u);
    EXPECT_EQ(shown.pixel(100, 193), 0xFFFFFFFFu);  // Home
}

}  // namespace
