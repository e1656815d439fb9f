#include "plugin_socket_stream.h"

#include <cstring>
#include <vector>

#include "host_messages.h"

std::shared_ptr<CPluginSocketStream> CPluginSocketStream::Create(int fd, HWND mainWindow, PluginRecord* plugin,
                                                                 LogSettings log, SendLimits limits) {
    return std::shared_ptr<CPluginSocketStream>(
        new CPluginSocketStream(fd, mainWindow, plugin, std::move(log), limits));
}

CPluginSocketStream::CPluginSocketStream(int fd, HWND mainWindow, PluginRecord* plugin, LogSettings log,
                                         SendLimits limits)
    : CSocketStream(fd, mainWindow, nullptr, std::move(log), limits), m_plugin(plugin) {}

BYTE* CPluginSocketStream::ReadPacket(DWORD& userId) { return ReadFramedPacket(false, true, userId); }

BYTE* CPluginSocketStream::ReadPacketToDispatch(DWORD& userId, bool& lent) {
    return ReadFramedPacket(false, true, userId, &lent);
}

void CPluginSocketStream::WritePacket(const BYTE* packet, DWORD userId) {
    BYTE wire;
    {
        std::lock_guard lock(m_usersMutex);
        auto it = m_wireIds.find(userId);
        // A user the plugin was never told of (no id byte was free for it) speaks to nobody there.
        if (it == m_wireIds.end()) return;
        wire = it->second;
    }
    WriteFramed(packet, &wire);
}

void CPluginSocketStream::WritePackets(const BYTE* const* packets, size_t count, DWORD userId) {
    CStream::WritePackets(packets, count, userId);
}

BYTE CPluginSocketStream::ChooseWireId(DWORD userId) const {
    // Ids 1..254 name one user each on this connection. A user whose low byte is free keeps it, as
    // plugins expect; one whose low byte is taken or special gets the lowest free byte.
    auto free = [&](BYTE b) { return b != NP_ALL_USERS && b != NP_NO_USER && m_users.count(b) == 0; };
    if (free(BYTE(userId))) return BYTE(userId);
    for (int b = 1; b < 255; ++b) {
        if (free(BYTE(b))) return BYTE(b);
    }
    return NP_NO_USER;
}

void CPluginSocketStream::WriteDirect(BYTE command, BYTE wireId, const std::string& payload) {
    std::vector<BYTE> packet(PACKET_EXTENDED_HEADER_SIZE + payload.size());
    size_t header = WritePacketHeader(packet.data(), command, uint32_t(payload.size()));
    std::memcpy(packet.data() + header, payload.data(), payload.size());
    // Joins and leaves go out without a log row.
    WriteFramed(packet.data(), &wireId, false);
}

void CPluginSocketStream::UserJoined(UserRecord* user, const std::shared_ptr<CStream>& userLink) {
    BYTE wire;
    {
        std::lock_guard lock(m_usersMutex);
        if (m_wireIds.count(user->userId)) return;
        wire = ChooseWireId(user->userId);
        if (wire == NP_NO_USER) return;  // 254 users already: this one cannot be told apart
        m_users[wire] = userLink;
        m_wireIds[user->userId] = wire;
    }
    WriteDirect(NP_USER_JOINED, wire, user->name ? user->name : "");
}

void CPluginSocketStream::UserLeft(UserRecord* user) {
    BYTE wire;
    {
        std::lock_guard lock(m_usersMutex);
        auto it = m_wireIds.find(user->userId);
        if (it == m_wireIds.end()) return;
        wire = it->second;
        m_wireIds.erase(it);
        m_users.erase(wire);
    }
    WriteDirect(NP_USER_LEFT, wire, "");
}

void CPluginSocketStream::Forward(const BYTE* packet, DWORD userId) {
    if (PacketCommand(packet) == NP_PLUGIN_NAME) {
        const char* payload = reinterpret_cast<const char*>(PacketPayload(packet));
        size_t length = PacketPayloadLength(packet);
        // The main thread names the record and takes it into the table.
        PluginTableChange change{true, std::string(payload, strnlen(payload, length)), Serial()};
        SendMessage(GetMainWindow(), WM_HOST_PLUGIN_TABLE, reinterpret_cast<WPARAM>(m_plugin),
                    reinterpret_cast<LPARAM>(&change));
    }
    std::vector<std::shared_ptr<CStream>> targets;
    {
        std::lock_guard lock(m_usersMutex);
        if (userId == NP_ALL_USERS) {
            for (auto& [wire, link] : m_users) {
                if (auto target = link.lock()) targets.push_back(target);
            }
        } else if (userId != NP_NO_USER) {
            auto it = m_users.find(BYTE(userId));
            if (it != m_users.end()) {
                if (auto target = it->second.lock()) targets.push_back(target);
            }
        }
    }
    for (auto& target : targets) {
        UserRecord* user = target->GetUser();
        target->WritePacket(packet, user ? user->userId : NO_USER_ID);
    }
}

void CPluginSocketStream::AnswerPing(DWORD userId) {
    const BYTE answer[PACKET_HEADER_SIZE] = {LINK_PING, 0, 0};
    const BYTE wire = BYTE(userId);
    WriteFramed(answer, &wire);
}

void CPluginSocketStream::OnConnectionEnded() { PluginGone(); }

void CPluginSocketStream::PluginGone() {
    // The main thread detaches the users, takes the plugin out of the table and destroys the
    // record, which destroys this link; this thread holds its own reference until it ends.
    PluginTableChange change{false, {}, Serial()};
    SendMessage(GetMainWindow(), WM_HOST_PLUGIN_TABLE, reinterpret_cast<WPARAM>(m_plugin),
                reinterpret_cast<LPARAM>(&change));
}
