/*
 * Every user record carries the constructing thread's id, so a plugin's packets to users land in
 * that thread's queue, where CheckReplies matches them to records by address.
 */
#include "plugin_users.h"

#include <cstdlib>

Roster::Roster(const std::array<std::string, 4>& names) {
    for (size_t i = 0; i < users.size(); ++i) users[i] = UserRecord{DWORD(100 + i), names[i].c_str(), GetCurrentThreadId()};
}

int Roster::IndexOf(const UserRecord* user) const {
    for (size_t i = 0; i < users.size(); ++i)
        if (&users[i] == user) return int(i);
    return -1;
}

void CheckReplies(const Roster& roster, const std::function<void(const BYTE* packet)>& check,
                  const std::function<bool(const MSG& message)>& own) {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // Handling an own message may post more packets; this same loop drains those too.
        if (own && own(msg)) continue;
        if (msg.message != PM_PACKET_TO_USER) std::abort();
        auto* packet = reinterpret_cast<BYTE*>(msg.lParam);
        const int to = roster.IndexOf(reinterpret_cast<const UserRecord*>(msg.wParam));
        // Joined is read now, not at posting, so a packet still queued when its user leaves
        // aborts.
        if (to < 0 || !roster.joined[size_t(to)]) std::abort();
        check(packet);
        PacketFree(packet);
    }
}
