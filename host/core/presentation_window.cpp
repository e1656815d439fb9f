#include "presentation_window.h"

HWND FindPresentationWindow() {
    // The newer program's class first, then the older one's.
    if (HWND window = FindWindowA("PP97FrameClass", nullptr)) return window;
    return FindWindowA("PP9FrameClass", nullptr);
}
