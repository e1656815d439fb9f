// Says it started, but names no thread.
#include "plugin_api.h"

TAVOLIN_PLUGIN_EXPORT BOOL TavolinMain(HWND, PluginStartInfo*) { return TRUE; }
