/*
 * Answers from the environment afresh on each call; an empty variable counts as unset.
 */
#include "ui_mode.h"

#include <cstdlib>
#include <cstring>

namespace {
bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}
}  // namespace

bool HasDisplay() { return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM"); }

UiMode ChooseUiMode() {
    // Any other value, such as "QT", falls through to the display check.
    if (const char* forced = std::getenv("TAVOLIN_UI")) {
        if (std::strcmp(forced, "headless") == 0) return UiMode::Headless;
        if (std::strcmp(forced, "qt") == 0) return UiMode::Qt;
    }
    return HasDisplay() ? UiMode::Qt : UiMode::Headless;
}
