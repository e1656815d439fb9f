// The presentation program's frame window, as the host's watch looks for it.
#pragma once

#include "runtime.h"

// The frame window of a running presentation program, or null.
HWND FindPresentationWindow();
