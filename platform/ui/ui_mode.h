// Whether a program talks to its user through Qt windows or through lines on standard error.
#pragma once

enum class UiMode { Qt, Headless };

// Decided from the environment before any application object exists: TAVOLIN_UI=headless or
// TAVOLIN_UI=qt when set; otherwise Qt when a window can be shown (see HasDisplay).
UiMode ChooseUiMode();

// A window can be shown: DISPLAY or WAYLAND_DISPLAY is set, or QT_QPA_PLATFORM names a platform
// (offscreen included, so tests run the Qt shell without a server).
bool HasDisplay();
