/*
 * Runs ChooseUiMode and HasDisplay against a table of environments, one test for each row. A row's
 * four values are set through ScopedEnv, both functions are called, and the results are compared
 * with the row's last two fields. The row's label also becomes the end of the test's name.
 */
#include "ui_mode.h"

#include <gtest/gtest.h>

#include "scoped_env.h"

namespace {

struct ModeCase {
    const char* name;
    const char* tavolinUi;
    const char* display;
    const char* wayland;
    const char* qpa;
    UiMode mode;
    // Kept apart from mode because the two can disagree: "headless" with DISPLAY ":0" expects
    // Headless and true, while "qt" alone expects Qt and false.
    bool hasDisplay;
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class UiModeChoice : public ::testing::TestWithParam<ModeCase> {};

TEST_P(UiModeChoice, FollowsTheEnvironment) {
    const ModeCase& c = GetParam();
    ScopedEnv env;
    env.Set("TAVOLIN_UI", c.tavolinUi);
    env.Set("DISPLAY", c.display);
    env.Set("WAYLAND_DISPLAY", c.wayland);
    env.Set("QT_QPA_PLATFORM", c.qpa);
    EXPECT_EQ(ChooseUiMode(), c.mode);
    EXPECT_EQ(HasDisplay(), c.hasDisplay);
}

INSTANTIATE_TEST_SUITE_P(
    Env, UiModeChoice,
    ::testing::Values(
        ModeCase{"nothing set", nullptr, nullptr, nullptr, nullptr, UiMode::Headless, false},
        ModeCase{"empty values count as unset", nullptr, "", "", "", UiMode::Headless, false},
        ModeCase{"X display", nullptr, ":0", nullptr, nullptr, UiMode::Qt, true},
        ModeCase{"Wayland display", nullptr, nullptr, "wayland-0", nullptr, UiMode::Qt, true},
        ModeCase{"offscreen platform", nullptr, nullptr, nullptr, "offscreen", UiMode::Qt, true},
        ModeCase{"headless forced with a display", "headless", ":0", nullptr, nullptr, UiMode::Headless, true},
        ModeCase{"headless forced offscreen", "headless", nullptr, nullptr, "offscreen", UiMode::Headless, true},
        ModeCase{"qt forced without a display", "qt", nullptr, nullptr, nullptr, UiMode::Qt, false},
        ModeCase{"unknown value is no choice", "fancy", nullptr, nullptr, nullptr, UiMode::Headless, false},
        ModeCase{"unknown value with a display", "fancy", ":1", nullptr, nullptr, UiMode::Qt, true}),
    [](const auto& info) {
        std::string name = info.param.name;
        // gtest accepts only letters, digits and underscores here, and names must stay distinct:
        // "X display" becomes "X_display". The cast is needed because isalnum is undefined for
        // negative char values.
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

}  // namespace
