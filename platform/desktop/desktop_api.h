// What the desktop layer shows the programs and plugins that link it; everything else stays
// inside the library.
#pragma once

#define TAVOLIN_DESKTOP_API __attribute__((visibility("default")))
