// Which desktop windows are LibreOffice's and which is its running show, told by their titles
// and class hints. The gtk3 and the plain X11 front ends name their classes differently, so
// either is taken.
#pragma once

#include "presentation.h"

WindowRole OfficeWindowRole(const WindowFacts& window);
