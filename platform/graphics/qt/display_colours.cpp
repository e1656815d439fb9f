/*
 * Finds the display's colour count, taking a valid environment override first and the screen's
 * depth otherwise.
 */
#include "display_colours.h"

#include <QGuiApplication>
#include <QScreen>
#include <cstdlib>
#include <cstring>

namespace {

// The override, or 0 when there is none that makes sense.
int Override() {
    const char* text = std::getenv("TAVOLIN_DISPLAY_COLOURS");
    if (!text || !*text) return 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Text after the number voids the whole value, so "16x" counts as no override.
    if (*end != '\0') return 0;
    if (value == -1 || (value >= 2 && value <= 256)) return static_cast<int>(value);
    return 0;
}

}  // namespace

int DisplayColorCount(const QScreen* screen) {
    if (int forced = Override()) return forced;
    // Without a running QGuiApplication there is no primary screen to ask, so a console program
    // gets -1.
    if (!screen && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) screen = QGuiApplication::primaryScreen();
    if (!screen) return -1;
    const int depth = screen->depth();
    if (depth >= 1 && depth <= 8) return 1 << depth;
    return -1;
}
