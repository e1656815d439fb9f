// The host's watch on Impress, against windows on a real X server of the test's own.
#include "office_presentation_windows.h"

#include <gtest/gtest.h>
// After gtest: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "wait.h"
#include "xvfb_server.h"

namespace {

class OfficePresentationWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.Running()) << m_server.Error();
        m_display = XOpenDisplay(m_server.Name().c_str());
        ASSERT_NE(m_display, nullptr);
    }
    // GoogleTest calls TearDown even after a failed assertion in SetUp, so the display may still
    // be null here.
    void TearDown() override {
        if (m_display) XCloseDisplay(m_display);
    }

    Window Open(const char* title, const char* className) {
        Window window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 100, 80, 0, 0, 0);
        XStoreName(m_display, window, title);
        XClassHint hint{const_cast<char*>("libreoffice"), const_cast<char*>(className)};
        // The class is set before the window is mapped, so the window never shows without the
        // class that tells the office programs apart. XSync then waits until the server has
        // handled the requests, which lets a test query through another connection straight away.
        XSetClassHint(m_display, window, &hint);
        XMapWindow(m_display, window);
        XSync(m_display, False);
        return window;
    }

    XvfbServer m_server;
    Display* m_display = nullptr;
};

TEST_F(OfficePresentationWindowsTest, FollowsImpressUntilNoneOfItsWindowsShows) {
    OfficePresentationWindows windows(m_server.Name());
    EXPECT_EQ(windows.Find(), 0u) << "no window yet";
    Open("Untitled 1 - LibreOffice Writer", "libreoffice-writer");
    EXPECT_EQ(windows.Find(), 0u) << "another office program is not the presentation program";

    const Window first = Open("deck.odp - LibreOffice Impress", "libreoffice-impress");
    const Window second = Open("talk.odp - LibreOffice Impress", "libreoffice-impress");
    ASSERT_TRUE(WaitUntil([&] { return windows.Find() != 0; }));
    EXPECT_TRUE(windows.Shown(first));

    // Closing one of two decks leaves Impress showing.
    XDestroyWindow(m_display, first);
    XSync(m_display, False);
    // The handle passed in no longer exists, yet the answer stays true because the second deck is
    // still mapped. Shown therefore speaks for the program's windows together, not for the one
    // window given.
    EXPECT_TRUE(windows.Shown(first));

    // Unmapping is enough to end the presentation: the second window still exists but no longer
    // shows.
    XUnmapWindow(m_display, second);
    XSync(m_display, False);
    EXPECT_TRUE(WaitUntil([&] { return !windows.Shown(first); }));
}

TEST(OfficePresentationWindows, WithoutADisplayThereIsNothingToFollow) {
    // No server is expected under this display number, so the constructor has to cope with a
    // failed connection. Find then gives 0 and Shown gives false for an arbitrary window number.
    OfficePresentationWindows windows(":9999");
    EXPECT_EQ(windows.Find(), 0u);
    EXPECT_FALSE(windows.Shown(42));
}

}  // namespace
