// A plugin whose thread never looks at its queue, so WM_QUIT never stops it.
#include <atomic>

#include "plugin_api.h"

namespace {
std::atomic<bool> g_release{false};

DWORD Stubborn(void*) {
    while (!g_release.load()) Sleep(20);
    return 0;
}
}  // namespace

TAVOLIN_PLUGIN_EXPORT BOOL TavolinMain(HWND, PluginStartInfo* info) {
    info->threadHandle = CreateThread(&Stubborn, nullptr, 0, &info->threadId);
    return TRUE;
}

// Lets a test end the thread once it has seen the host give up on it.
TAVOLIN_PLUGIN_EXPORT void ReleaseStubbornThread() { g_release.store(true); }
