// Jumpkit: the launcher plugin, on the user's X11 or Wayland desktop.
#include "desktop_session.h"
#include "jumpkit_x_thread.h"

TAVOLIN_PLUGIN_EXPORT BOOL TavolinMain(HWND, PluginStartInfo* info) {
    if (!info) return FALSE;
    // The X desktop of a Wayland session sees the X clients alone, and its front window is not
    // the one the user sees in front: no answer is better than a wrong one.
    const bool wayland = CurrentDesktopSession() == DesktopSession::Wayland;
    StartPluginThread(new CJumpkitXThread(wayland ? XDesktopWindows::Unseen : XDesktopWindows::Seen), info, TRUE,
                      FALSE);
    return TRUE;
}
