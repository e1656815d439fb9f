// Pixels read back from an X server, for tests that check what a window shows.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>

// The colour at (x, y) of the root window as 0xRRGGBB (TrueColor screens), or -1 when it cannot
// be read.
int64_t ReadScreenPixel(Display* display, int x, int y);
