// When a pointer move reaches an X display: the root window's motion event for that spot, heard
// on a connection of the benchmark's own.
#pragma once

#include <chrono>

struct _XDisplay;

namespace bench {

// Microseconds from `start` until `observer` (which selected PointerMotionMask on the root)
// hears of the pointer at (x, y); negative when it is not there within `lostAfter`. It waits on
// its connection rather than asking the server again and again, so it does not slow the server
// it measures.
double WaitForPointerAt(_XDisplay* observer, int x, int y, std::chrono::steady_clock::time_point start,
                        std::chrono::steady_clock::duration lostAfter);

}  // namespace bench
