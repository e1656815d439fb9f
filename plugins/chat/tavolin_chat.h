// TavolinChat: relays chat lines between its users, to all or to one by name, and announces
// who joins and leaves.
#pragma once

#include <string_view>
#include <vector>

#include "chat_protocol.h"
#include "plugin_api.h"
#include "win_thread.h"

class CTavolinChat : public CWinThread {
public:
    const MessageMap* GetMessageMap() const override;

private:
    void OnPacketFromUser(WPARAM wParam, LPARAM lParam);
    void OnUserJoined(WPARAM wParam, LPARAM lParam);
    void OnUserLeft(WPARAM wParam, LPARAM lParam);
    void OnAbout(WPARAM wParam, LPARAM lParam);

    void RelayToOne(const UserRecord* sender, const BYTE* payload, uint32_t length);
    // A line to all, with the lines to all that wait right behind it; each user gets them in one
    // post, so they cost one look at its queue and go out together. Takes `packet`.
    void RelayToAll(const UserRecord* sender, BYTE* packet);
    // The same packet to every user but `except`: built once, each user gets a copy of it and the
    // last one the packet itself.
    void Broadcast(BYTE command, const char* name, const BYTE* data, uint32_t dataLength,
                   const UserRecord* except = nullptr);

    std::vector<const UserRecord*> m_users;  // in the order they joined; never owned
};

// Every packet the plugin sends: a name with its length byte, then the data. Null when it would
// not fit in a packet.
BYTE* MakeChatPacket(BYTE command, const char* name, const BYTE* data, uint32_t dataLength);
void SendChatPacket(const UserRecord* user, BYTE command, const char* name, const BYTE* data, uint32_t dataLength);
