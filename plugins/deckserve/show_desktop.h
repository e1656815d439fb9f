// The desktop as DeckServe needs it: which window is in front, the top-level windows with what
// they tell of themselves, where a window sits, the screen that absolute pointer moves span, and
// bringing a window to the front. X11 underneath; tests pass in one of their own.
#pragma once

#include <memory>
#include <vector>

#include "presentation.h"

struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
};

class ShowDesktop {
public:
    using WindowId = unsigned long;

    virtual ~ShowDesktop() = default;
    // 0 when no window is in front.
    virtual WindowId FrontWindow() = 0;
    virtual std::vector<WindowId> Windows() = 0;
    virtual WindowFacts Facts(WindowId window) = 0;
    // False when its place cannot be read.
    virtual bool Geometry(WindowId window, ScreenRect& rect) = 0;
    virtual ScreenRect Screen() = 0;
    virtual void Activate(WindowId window) = 0;
};

// The X display named by DISPLAY, opened when first needed and again after a lost connection;
// without one every answer is empty.
std::unique_ptr<ShowDesktop> CreateXShowDesktop();
