// Characters as the host's code page (Windows-1252) has them: the byte a typed character goes
// out as. Both handheld programs type through this.
#pragma once

#include "handheld_link.h"

// The Windows-1252 byte of a Unicode code point, or -1 when the code page has none.
int UnicodeToAnsi(char32_t codePoint);
// Sends a typed character as its Windows-1252 byte; one the code page lacks gives the default
// beep and sends nothing (FALSE).
BOOL SendTypedChar(LinkContext* link, char32_t codePoint);
