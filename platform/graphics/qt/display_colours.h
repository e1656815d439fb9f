// How many colours the display shows, as the programs ask for it to choose a picture format.
#pragma once

class QScreen;

// 2 to 256 for a display of 1 to 8 bits per pixel, -1 for more colours than a palette holds.
// TAVOLIN_DISPLAY_COLOURS (2 to 256, or -1) says otherwise: a panel that shows fewer colours
// than its X server's depth, and the programs' tests. `screen` null: the primary screen; no
// screen at all counts as -1.
int DisplayColorCount(const QScreen* screen = nullptr);
