// DeckServe: the slide-show plugin, driving the user's LibreOffice Impress through the office
// bridge, and the desktop through X (on a Wayland desktop the office tells of its own windows).
#include "deck_serve.h"
#include "desktop_session.h"
#include "office_bridge_client.h"

TAVOLIN_PLUGIN_EXPORT BOOL TavolinMain(HWND, PluginStartInfo* info) {
    if (!info) return FALSE;
    // The bridge starts on the plugin's first attempt to connect, on its own thread.
    // A Wayland desktop hides the office's own windows from the X desktop: the office tells them.
    const WindowAnswers answers =
        CurrentDesktopSession() == DesktopSession::Wayland ? WindowAnswers::Program : WindowAnswers::Desktop;
    return StartPluginThread(new CDeckServe(CreateDesktopInput(), std::make_unique<OfficeBridgeClient>(),
                                            CreateXShowDesktop(), answers),
                             info, TRUE, FALSE);
}
