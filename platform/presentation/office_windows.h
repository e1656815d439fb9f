// Which desktop windows are LibreOffice's and which is its running show, told by their titles
// and class hints. The gtk3 and the plain X11 front ends name their classes differently, so
// either is taken.
#pragma once

#include "presentation.h"

WindowRole OfficeWindowRole(const WindowFacts& window);

// The role of a window the office itself names as its own, told by its title alone.
WindowRole OfficeOwnWindowRole(const std::string& title);

// A window of LibreOffice Impress itself: a presentation document's window or its running show,
// not another LibreOffice program's.
bool IsOfficePresentationWindow(const WindowFacts& window);
