// The link to a plugin that runs as a program of its own and reached the host over TCP. Every
// packet on it carries a user id byte behind its header.
#pragma once

#include <map>
#include <mutex>

#include "plugin_table.h"
#include "socket_stream.h"

class CPluginSocketStream : public CSocketStream {
public:
    static std::shared_ptr<CPluginSocketStream> Create(int fd, HWND mainWindow, PluginRecord* plugin,
                                                       LogSettings log, SendLimits limits = {});

    BYTE* ReadPacket(DWORD& userId) override;
    // Writes header, the user's id byte on this connection, then the payload; nothing for a user
    // that has not joined.
    void WritePacket(const BYTE* packet, DWORD userId) override;
    // One by one: each packet carries the id byte.
    void WritePackets(const BYTE* const* packets, size_t count, DWORD userId) override;
    void UserJoined(UserRecord* user, const std::shared_ptr<CStream>& userLink) override;
    void UserLeft(UserRecord* user) override;
    // By user id: 0 every attached user, 255 nobody, else that user. NP_PLUGIN_NAME names the plugin.
    void Forward(const BYTE* packet, DWORD userId) override;
    // A ping is how the plugin learns the host is alive: it comes back with the id byte it
    // carried, whether a user holds that id or not.
    void AnswerPing(DWORD userId) override;

protected:
    CPluginSocketStream(int fd, HWND mainWindow, PluginRecord* plugin, LogSettings log, SendLimits limits);
    void OnConnectionEnded() override;
    BYTE* ReadPacketToDispatch(DWORD& userId, bool& lent) override;

private:
    void PluginGone();
    // The id byte for a newcomer, distinct from every other user's here; NP_NO_USER if none is
    // free. With m_usersMutex held.
    BYTE ChooseWireId(DWORD userId) const;
    void WriteDirect(BYTE command, BYTE wireId, const std::string& payload);

    PluginRecord* const m_plugin;  // owns this link; changed on the main thread only
    std::mutex m_usersMutex;
    std::map<BYTE, std::weak_ptr<CStream>> m_users;  // by wire id
    std::map<DWORD, BYTE> m_wireIds;                 // user id to wire id
};
