// A user's key, or Ctrl+<key>, in one of the office's windows (Ctrl+W closes the document, Ctrl+Q
// quits, F5 starts the show, Space steps it): the window is made the active one through the window
// manager, then the keys go in through XTest.
#pragma once

#include <functional>
#include <string>

#include "presentation.h"

// False when no window that `wanted` picks shows up, or it does not become the active one.
bool PressControlIn(const std::string& display, const std::function<bool(const WindowFacts&)>& wanted,
                    unsigned long keysym);
bool PressKeyIn(const std::string& display, const std::function<bool(const WindowFacts&)>& wanted, unsigned long keysym);
