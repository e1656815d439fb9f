// Jumpkit: the launcher plugin, on the user's X11 desktop.
#include "jumpkit_x_thread.h"

TAVOLIN_PLUGIN_EXPORT BOOL TavolinMain(HWND, PluginStartInfo* info) {
    if (!info) return FALSE;
    StartPluginThread(new CJumpkitXThread, info, TRUE, FALSE);
    return TRUE;
}
