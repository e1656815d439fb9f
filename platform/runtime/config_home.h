// Where the system's own settings live: the folder that holds tavolin/ (registry.reg and the COM
// port links). TAVOLIN_CONFIG_HOME points the host and its programs at other settings without
// touching XDG_CONFIG_HOME, which the programs they start (the user's office, a browser) read
// for their own.
#pragma once

#include <string>

#include "runtime.h"

// TAVOLIN_CONFIG_HOME, else XDG_CONFIG_HOME, else ~/.config; a relative value is ignored, as the
// XDG rules say. No trailing slash; empty when even the home folder is unknown.
TAVOLIN_RUNTIME_API std::string TavolinConfigHome();
