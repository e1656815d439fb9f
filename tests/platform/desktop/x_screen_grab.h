// Pixels read back from an X server: a whole screen or one window, as a QImage.
#pragma once

#include <QImage>
#include <string>

using XWindowId = unsigned long;

// The root window of `display` (all of the screen), or of one window when `window` is not 0;
// a null image when the display or the window cannot be read.
QImage GrabX(const std::string& display, XWindowId window = 0);
