// The handheld's root folder, where the programs keep the files they save.
#pragma once

#include <string>

// $XDG_DATA_HOME/tavolin/handheld/ (XDG_DATA_HOME unset, empty or relative: ~/.local/share),
// made with its parents when missing; ends in a slash. Empty when it can be neither found nor made.
std::string HandheldRootFolder();
