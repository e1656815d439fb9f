// DeckServe: the slide-show plugin, driving the user's LibreOffice Impress through the office
// bridge and the desktop through X.
#include "deck_serve.h"
#include "office_bridge_client.h"

TAVOLIN_PLUGIN_EXPORT BOOL TavolinMain(HWND, PluginStartInfo* info) {
    if (!info) return FALSE;
    // The bridge starts on the plugin's first attempt to connect, on its own thread.
    return StartPluginThread(new CDeckServe(CreateDesktopInput(), std::make_unique<OfficeBridgeClient>(), CreateXShowDesktop()),
                             info, TRUE, FALSE);
}
