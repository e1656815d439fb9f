#include "tavolin_chat.h"

#include <algorithm>
#include <cstring>
#include <string>

BYTE* MakeChatPacket(BYTE command, const char* name, const BYTE* data, uint32_t dataLength) {
    // A name longer than its length byte can say is cut to 255 bytes; a reply that would
    // overflow the 16-bit length is not sent, so no client reads a broken packet.
    size_t k = std::min(std::strlen(name), CHAT_MAX_NAME);
    // Length byte, name, data: "Ann" with the data "hi" gives 1 + 3 + 2 = 6 bytes, 3 'A' 'n' 'n'
    // 'h' 'i'. The name carries no terminating zero.
    size_t length = 1 + k + dataLength;
    if (length >= PACKET_ESCAPE_LENGTH) return nullptr;
    BYTE* packet = PacketAlloc(command, static_cast<uint32_t>(length));
    if (!packet) return nullptr;
    BYTE* payload = PacketPayload(packet);
    payload[0] = static_cast<BYTE>(k);
    std::memcpy(payload + 1, name, k);
    // Joins and leaves pass a null `data` with length 0, and memcpy must not be given a null
    // pointer even for no bytes.
    if (dataLength > 0) std::memcpy(payload + 1 + k, data, dataLength);
    return packet;
}

void SendChatPacket(const UserRecord* user, BYTE command, const char* name, const BYTE* data, uint32_t dataLength) {
    if (BYTE* packet = MakeChatPacket(command, name, data, dataLength)) PostToUser(user, packet);
}

void CTavolinChat::Broadcast(BYTE command, const char* name, const BYTE* data, uint32_t dataLength,
                             const UserRecord* except) {
    BYTE* packet = MakeChatPacket(command, name, data, dataLength);
    if (!packet) return;
    // `last` trails the loop by one user. With A, B and C, A's copy goes out when B is reached,
    // B's when C is reached, and C gets the original. The original must go last, because it cannot
    // be copied once it is posted.
    const UserRecord* last = nullptr;
    for (const UserRecord* user : m_users) {
        if (user == except) continue;
        if (last) {
            if (BYTE* copy = PacketCopy(packet)) PostToUser(last, copy);
        }
        last = user;
    }
    if (last) PostToUser(last, packet);
    else PacketFree(packet);
}

const CWinThread::MessageMap* CTavolinChat::GetMessageMap() const {
    static const MessageMapEntry entries[] = {
        {PM_PACKET_FROM_USER, On(&CTavolinChat::OnPacketFromUser)},
        {PM_USER_JOINED, On(&CTavolinChat::OnUserJoined)},
        {PM_USER_LEFT, On(&CTavolinChat::OnUserLeft)},
        {PM_ABOUT, On(&CTavolinChat::OnAbout)},
    };
    static const MessageMap map{CWinThread::GetMessageMap(), entries};
    return &map;
}

void CTavolinChat::OnUserJoined(WPARAM wParam, LPARAM) {
    auto* newcomer = reinterpret_cast<const UserRecord*>(wParam);
    if (!newcomer) return;
    // The joins waiting right behind this one are taken with it, as lines are; only what comes
    // next in the queue joins, so nothing overtakes a line or a leave.
    constexpr size_t kMostAtOnce = 64;
    const size_t firstNew = m_users.size();
    m_users.push_back(newcomer);
    MSG next;
    while (m_users.size() - firstNew < kMostAtOnce && PeekMessage(&next, nullptr, 0, 0, PM_NOREMOVE) &&
           next.message == PM_USER_JOINED && next.wParam) {
        PeekMessage(&next, nullptr, PM_USER_JOINED, PM_USER_JOINED, PM_REMOVE);
        m_users.push_back(reinterpret_cast<const UserRecord*>(next.wParam));
    }
    // Each user gets all its notices in one post, so they cost one look at its queue and go out
    // together, in the order joining one at a time gives: a user already there hears of each
    // newcomer in turn; a newcomer of its own name first, then of everyone else in the order
    // they joined.
    std::vector<BYTE*> notices;
    auto notice = [&](const UserRecord* about) {
        notices.push_back(MakeChatPacket(CHAT_USER_JOINED, about->name, nullptr, 0));
    };
    for (size_t u = 0; u < m_users.size(); ++u) {
        const UserRecord* user = m_users[u];
        notices.clear();
        if (u < firstNew) {
            for (size_t n = firstNew; n < m_users.size(); ++n) notice(m_users[n]);
        } else {
            notice(user);
            for (const UserRecord* other : m_users) {
                if (other != user) notice(other);
            }
        }
        PostPacketsToUser(user, notices.data(), notices.size());
    }
}

void CTavolinChat::OnUserLeft(WPARAM wParam, LPARAM) {
    auto* leaver = reinterpret_cast<const UserRecord*>(wParam);
    auto it = std::find(m_users.begin(), m_users.end(), leaver);
    // The record is read only after its pointer is found in the list, so an unknown or null leaver
    // ends here.
    if (it == m_users.end()) return;
    Broadcast(CHAT_USER_LEFT, leaver->name, nullptr, 0, leaver);
    m_users.erase(it);
}

void CTavolinChat::OnPacketFromUser(WPARAM wParam, LPARAM lParam) {
    auto* sender = reinterpret_cast<const UserRecord*>(wParam);
    auto* packet = reinterpret_cast<BYTE*>(lParam);
    if (!packet) return;
    // RelayToAll takes the packet over, so this path must not reach the PacketFree below.
    if (sender && PacketCommand(packet) == CHAT_TO_ALL) {
        RelayToAll(sender, packet);
        return;
    }
    if (sender) {
        const BYTE* payload = PacketPayload(packet);
        uint32_t length = PacketPayloadLength(packet);
        switch (PacketCommand(packet)) {
        case CHAT_TO_ONE:
            RelayToOne(sender, payload, length);
            break;
        default:
            break;
        }
    }
    PacketFree(packet);
}

void CTavolinChat::RelayToAll(const UserRecord* sender, BYTE* packet) {
    constexpr size_t kMostAtOnce = 512;
    std::vector<BYTE*> lines;
    for (;;) {
        if (BYTE* line = MakeChatPacket(CHAT_TO_ALL, sender->name, PacketPayload(packet), PacketPayloadLength(packet)))
            lines.push_back(line);
        PacketFree(packet);
        // Only what comes next in the queue joins, so nothing overtakes a join or a leave.
        MSG next;
        if (lines.size() >= kMostAtOnce || !PeekMessage(&next, nullptr, 0, 0, PM_NOREMOVE) ||
            next.message != PM_PACKET_FROM_USER || !next.wParam || !next.lParam ||
            PacketCommand(reinterpret_cast<BYTE*>(next.lParam)) != CHAT_TO_ALL)
            break;
        PeekMessage(&next, nullptr, PM_PACKET_FROM_USER, PM_PACKET_FROM_USER, PM_REMOVE);
        sender = reinterpret_cast<const UserRecord*>(next.wParam);
        packet = reinterpret_cast<BYTE*>(next.lParam);
    }
    std::vector<BYTE*> copies;
    for (size_t u = 0; u < m_users.size(); ++u) {
        if (u + 1 == m_users.size()) {
            PostPacketsToUser(m_users[u], lines.data(), lines.size());
            break;
        }
        copies.clear();
        for (BYTE* line : lines) copies.push_back(PacketCopy(line));
        PostPacketsToUser(m_users[u], copies.data(), copies.size());
    }
    if (m_users.empty()) {
        for (BYTE* line : lines) PacketFree(line);
    }
}

void CTavolinChat::RelayToOne(const UserRecord* sender, const BYTE* payload, uint32_t length) {
    // A target name that runs past the payload is no line at all.
    if (length < 1 || payload[0] > length - 1) return;
    size_t n = payload[0];
    const char* nameBytes = reinterpret_cast<const char*>(payload + 1);
    // A name field padded with zeros is cut at the first one, so it still equals the user's name.
    std::string target(nameBytes, strnlen(nameBytes, n));
    const BYTE* message = payload + 1 + n;
    uint32_t messageLength = length - 1 - static_cast<uint32_t>(n);
    for (const UserRecord* user : m_users) {
        if (target == user->name) SendChatPacket(user, CHAT_TO_ONE, sender->name, message, messageLength);
    }
    // The sender gets the line back too, even when nobody has the target name.
    SendChatPacket(sender, CHAT_TO_ONE, sender->name, message, messageLength);
}

void CTavolinChat::OnAbout(WPARAM, LPARAM) {
    MessageBoxA(nullptr, "TavolinChat Version 4.0", "About TavolinChat", MB_OK);
}

TAVOLIN_PLUGIN_EXPORT BOOL TavolinMain(HWND, PluginStartInfo* info) {
    if (!info) return FALSE;
    StartPluginThread(new CTavolinChat, info, TRUE, FALSE);
    return TRUE;
}
