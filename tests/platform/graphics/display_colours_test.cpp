/*
 * Checks that the colour count comes from the primary screen's depth unless an environment
 * override holds an accepted number.
 */
#include "display_colours.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include "scoped_env.h"

namespace {

TEST(DisplayColours, ComeFromTheScreenUnlessTheOverrideSaysOtherwise) {
    ScopedEnv env;
    env.Set("QT_QPA_PLATFORM", "offscreen");
    env.Set("TAVOLIN_DISPLAY_COLOURS", nullptr);
    // Must come before the QGuiApplication below, which brings the screen.
    EXPECT_EQ(DisplayColorCount(), -1) << "no application, no screen: not a palette display";
    int argc = 1;
    char name[] = "display_colours_test";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    const int depth = QGuiApplication::primaryScreen()->depth();
    // Depth 8 gives 256 colours; deeper screens count as having no palette, -1.
    const int fromScreen = depth <= 8 ? 1 << depth : -1;
    EXPECT_EQ(DisplayColorCount(), fromScreen);

    struct Case {
        const char* value;
        int colours;
    };
    // Values out of range, with trailing text or empty fall back to the screen's count.
    for (Case c : {Case{"2", 2}, Case{"16", 16}, Case{"256", 256}, Case{"-1", -1}, Case{"1", fromScreen},
                   Case{"257", fromScreen}, Case{"4 colours", fromScreen}, Case{"", fromScreen}}) {
        SCOPED_TRACE(c.value);
        env.Set("TAVOLIN_DISPLAY_COLOURS", c.value);
        EXPECT_EQ(DisplayColorCount(), c.colours);
    }
}

}  // namespace
