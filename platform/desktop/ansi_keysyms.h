// The PC's ANSI code page (Windows-1252) as X keysyms.
#pragma once

#include "desktop_api.h"
#include "runtime.h"

// The keysym that types this character, or 0 (NoSymbol) for a byte the code page leaves
// undefined or a control character.
TAVOLIN_DESKTOP_API unsigned long AnsiToKeysym(BYTE ch);
