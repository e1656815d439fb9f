// Menu commands reported to a recorder: every WM_COMMAND a window dispatches reaches each
// registered recorder as its message, until the registration ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "runtime.h"

namespace {

constexpr UINT kSeen = WM_USER + 7;

struct Seen {
    std::vector<std::pair<WPARAM, LPARAM>> reports;
    std::vector<WPARAM> commands;
};

LRESULT Record(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* seen = static_cast<Seen*>(GetWindowUserData(window));
    if (message == kSeen) seen->reports.emplace_back(wParam, lParam);
    if (message == WM_COMMAND) seen->commands.push_back(wParam);
    return 0;
}

void Pump() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

// The runtime tests' private folder (set up beside the remote-window tests) holds the registrations.
TEST(CommandRecorder, HearsEachDispatchedCommandUntilItsRegistrationEnds) {
    Seen recorded, target;
    HWND recorder = CreateWindowA("Recorder", "", &Record, &recorded);
    HWND window = CreateWindowA("Target", "", &Record, &target);
    ASSERT_TRUE(RegisterCommandRecorder(recorder, kSeen));
    // Only this process's own named windows can record.
    EXPECT_FALSE(RegisterCommandRecorder(CreateWindowA(nullptr, nullptr, &Record, &recorded), kSeen));

    ASSERT_TRUE(PostMessage(window, WM_COMMAND, 32774, 0));
    ASSERT_TRUE(PostMessage(window, WM_USER, 1, 0));  // not a menu command
    Pump();  // the command, then its report
    Pump();
    EXPECT_EQ(target.commands, std::vector<WPARAM>{32774});
    EXPECT_EQ(recorded.reports, (std::vector<std::pair<WPARAM, LPARAM>>{{WPARAM(window), 32774}}));

    UnregisterCommandRecorder(recorder);
    ASSERT_TRUE(PostMessage(window, WM_COMMAND, 5, 0));
    Pump();
    Pump();
    EXPECT_EQ(recorded.reports.size(), 1u);

    // A destroyed recorder is forgotten with its window.
    ASSERT_TRUE(RegisterCommandRecorder(recorder, kSeen));
    DestroyWindow(recorder);
    bool left = false;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(std::getenv("XDG_RUNTIME_DIR")) + "/tavolin"))
        left = left || entry.path().extension() == ".recorder";
    EXPECT_FALSE(left);
    DestroyWindow(window);
}

}  // namespace
