// WandServe: the remote-control plugin that DeskWand connects to by default, the pointer and
// key commands and nothing else.
#include "base_wand_serve.h"

TAVOLIN_PLUGIN_EXPORT BOOL TavolinMain(HWND, PluginStartInfo* info) {
    if (!info) return FALSE;
    return StartPluginThread(new CBaseWandServe(CreateDesktopInput()), info, FALSE, FALSE);
}
