#include "plugin_api.h"

#include "win_thread.h"

BOOL StartPluginThread(CWinThread* thread, PluginStartInfo* info, BOOL aboutSupported, BOOL preferencesSupported) {
    if (!thread->CreateThread(CREATE_SUSPENDED)) {
        delete thread;
        return FALSE;
    }
    info->threadId = thread->m_nThreadID;
    info->aboutSupported = aboutSupported;
    info->preferencesSupported = preferencesSupported;
    info->threadHandle = DuplicateThreadHandle(thread->m_hThread);
    thread->ResumeThread();
    return TRUE;
}

BOOL PostToUser(const UserRecord* user, BYTE* packet) {
    if (!packet) return FALSE;
    return PostPacket(user ? user->replyThreadId : 0, PM_PACKET_TO_USER, reinterpret_cast<WPARAM>(user), packet);
}
