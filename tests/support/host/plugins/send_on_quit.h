// What the SendOnQuit test plugin sends to the main window as its thread quits.
#pragma once

#include "runtime.h"

constexpr UINT SEND_ON_QUIT_MESSAGE = WM_USER + 77;
