// The presentation program's windows for the host's watch, chosen once from the desktop session:
// the X desktop's where it shows them, the office's own account of them on a Wayland desktop.
#pragma once

#include <memory>

#include "presentation_window.h"

std::unique_ptr<PresentationWindows> CreatePresentationWindows();
