// When a pointer move reaches an X display: the root window's motion event for that spot, heard
// on a connection of the benchmark's own.
#pragma once

#include <chrono>
#include <string>
#include <utility>

struct _XDisplay;

namespace bench {

// A connection to `display` that hears the root window's pointer motion; null when the display
// cannot be opened.
_XDisplay* OpenPointerObserver(const std::string& display);

// Where the pointer is now, on the root window.
std::pair<int, int> PointerOf(_XDisplay* display);

// Microseconds from `start` until `observer` (which selected PointerMotionMask on the root)
// hears of the pointer at (x, y); negative when it is not there within `lostAfter`. It waits on
// its connection rather than asking the server again and again, so it does not slow the server
// it measures.
double WaitForPointerAt(_XDisplay* observer, int x, int y, std::chrono::steady_clock::time_point start,
                        std::chrono::steady_clock::duration lostAfter);

}  // namespace bench
