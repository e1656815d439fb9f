// The device's message beep. Linux has no sound the programs could count on, so the beep is
// silent; a listener installed here hears each one (tests, or a program that shows it).
#pragma once

#include "runtime.h"

typedef void (*MESSAGEBEEPPROC)(void* context, UINT type);

// `type`: MB_OK for the default beep, or one of the MB_ICON* sounds.
BOOL MessageBeep(UINT type);
// Installs a listener; NULL removes it.
void SetMessageBeepListener(MESSAGEBEEPPROC proc, void* context);
