// What a plugin library sees of the host: the users, the start record that TavolinMain fills,
// and the export itself.
#pragma once

#include "packet_block.h"

class CWinThread;

// The part of the host's record of a user that plugins see; plugins identify a user by its address.
struct UserRecord {
    DWORD userId;
    const char* name;       // owned by the host
    DWORD replyThreadId;    // where PM_PACKET_TO_USER for this user goes; 0 for network plugin users
};

// Filled by TavolinMain. The thread handle passes to the host, which closes it.
struct PluginStartInfo {
    DWORD threadId;
    BOOL aboutSupported;
    BOOL preferencesSupported;
    HANDLE threadHandle;
};

#define TAVOLIN_MAIN_EXPORT "TavolinMain"
#define TAVOLIN_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
using TavolinMainProc = BOOL (*)(HWND mainWindow, PluginStartInfo* info);

// Starts a plugin's thread object and fills the start record before the thread can run, so the
// record never reads an object that has already ended and deleted itself.
BOOL StartPluginThread(CWinThread* thread, PluginStartInfo* info, BOOL aboutSupported, BOOL preferencesSupported);

// Sends a packet to a user the way every library plugin must: to the user's reply thread.
BOOL PostToUser(const UserRecord* user, BYTE* packet);
// Sends several packets to a user in their order, as PostToUser does each, with one post. The
// blocks are the host's either way: freed here when the post fails. Null packets are left out.
BOOL PostPacketsToUser(const UserRecord* user, BYTE* const* packets, size_t count);
