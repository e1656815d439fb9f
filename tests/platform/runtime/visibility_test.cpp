/*
 * Walks one window through show commands, checking both the earlier state that ShowWindow returns
 * and the flag afterwards, then the same calls on the destroyed window.
 */
#include <gtest/gtest.h>

#include "runtime_helpers.h"

namespace {

TEST(ShowWindow, SetsTheVisibleFlagAndAnswersWhatItWas) {
    HWND window = CreateWindowA("Shown", "", nullptr, nullptr);
    EXPECT_FALSE(IsWindowVisible(window)) << "a window starts hidden";
    struct Step {
        int command;
        BOOL wasVisible;
        BOOL visible;
    };
    // Tried while the window is visible, which it must stay.
    constexpr int kMaximize = 3;  // not one the runtime knows
    // Each wasVisible is the visible of the step before, starting hidden, so a step put in between
    // must fit both neighbours.
    const Step steps[] = {
        {SW_SHOW, FALSE, TRUE},           {SW_SHOW, TRUE, TRUE},      {SW_HIDE, TRUE, FALSE},
        {SW_HIDE, FALSE, FALSE},          {SW_SHOWNORMAL, FALSE, TRUE}, {kMaximize, TRUE, TRUE},
        {SW_HIDE, TRUE, FALSE},           {SW_SHOWNA, FALSE, TRUE},   {SW_HIDE, TRUE, FALSE},
        {SW_SHOWNOACTIVATE, FALSE, TRUE},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(ShowWindow(window, step.command), step.wasVisible) << step.command;
        EXPECT_EQ(IsWindowVisible(window), step.visible) << step.command;
    }
    DestroyWindow(window);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_FALSE(ShowWindow(window, SW_SHOW));
}

}  // namespace
