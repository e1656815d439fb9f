// A message box as a QMessageBox, on the main thread.
#pragma once

#include "runtime.h"

// Caption, text, icon, buttons and default button from the MB_ type; returns IDOK, IDYES, ...
// Texts are UTF-8, or Windows-1252 where they are not valid UTF-8 (a plugin's own strings).
int ShowQtMessageBox(const char* text, const char* caption, UINT type);
