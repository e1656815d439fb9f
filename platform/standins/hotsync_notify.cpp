// TavolinHSNotify.so: the host's notifier library. The HotSync Manager calls it at each step of a
// session; when one ends, the host gets its port back.
#include "hotsync.h"
#include "runtime.h"

extern "C" __attribute__((visibility("default"))) void HotSyncNotify(int event) {
    if (event != HSN_SESSION_END) return;
    // The host's main frame, found by its title as a second host finds it.
    if (HWND host = FindWindowA(nullptr, MAIN_FRAME_TITLE)) PostMessage(host, WM_HOST_HOTSYNC_DONE, 0, 0);
}
