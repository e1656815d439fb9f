#include "plugin_api.h"

#include <vector>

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

BOOL PostPacketsToUser(const UserRecord* user, BYTE* const* packets, size_t count) {
    thread_local std::vector<MSG> messages;
    messages.clear();
    for (size_t i = 0; i < count; ++i) {
        if (packets[i])
            messages.push_back(MSG{nullptr, PM_PACKET_TO_USER, reinterpret_cast<WPARAM>(user),
                                   reinterpret_cast<LPARAM>(packets[i]), 0});
    }
    if (messages.empty()) return FALSE;
    if (PostThreadMessages(user ? user->replyThreadId : 0, messages.data(), UINT(messages.size()))) return TRUE;
    for (const MSG& message : messages) PacketFree(reinterpret_cast<BYTE*>(message.lParam));
    return FALSE;
}
