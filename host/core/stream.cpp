/*
 * Moves framed packets between a link's raw Read and Write and the link at its other end.
 * ProcessIncoming takes one packet per call, answers the link commands here and passes the rest to
 * the peer's WritePacket, whose default goes through WriteFramed to SendPieces. Sending is
 * serialised by m_writeMutex, while reading takes no lock, so a link needs a single reading
 * thread. Peer and name have a mutex of their own, released before the peer is used. Destroy
 * unroutes the link first and then closes its transport.
 */
#include "stream.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host_messages.h"
#include "hotsync.h"

namespace {
// Atomic, so links made at the same moment on two threads still get different serials.
std::atomic<uint64_t> g_nextSerial{1};
}

CStream::CStream(HWND mainWindow, std::shared_ptr<UserRecord> user, LogSettings log)
    : m_logSettings(std::move(log)), m_mainWindow(mainWindow), m_user(std::move(user)), m_serial(g_nextSerial++) {}

CStream::~CStream() { m_log.Close(); }

BOOL CStream::Open() {
    // The path is put together here, so a subclass must call SetLogFileName before Open.
    m_log.Open(m_logSettings.enabled, m_logSettings.directory + m_logFileName);
    return TRUE;
}

size_t CStream::ReadFully(BYTE* buffer, size_t count) {
    size_t done = 0;
    while (done < count) {
        // Asks for at most 1 MiB at a time, which keeps the count within an int; a short result
        // tells the caller that a read brought nothing.
        int chunk = static_cast<int>(std::min<size_t>(count - done, 1 << 20));
        int got = Read(buffer + done, chunk);
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

// Reads past a payload there was no memory for, so the next read starts at a header. 150000 bytes
// go as 65536, 65536 and 18928.
void CStream::DiscardPayload(uint32_t length) {
    std::vector<BYTE> sink(64 * 1024);
    while (length > 0) {
        size_t want = std::min<size_t>(length, sink.size());
        size_t got = ReadFully(sink.data(), want);
        length -= static_cast<uint32_t>(got);
        if (got < want) break;
    }
}

BYTE* CStream::ReadFramedPacket(bool hotSync, bool withUserId, DWORD& userId, bool* lent) {
    BYTE header[PACKET_EXTENDED_HEADER_SIZE];
    if (ReadFully(header, 1) != 1) return nullptr;
    // The byte after an escape overwrites it, so header[0] ends up holding the command itself.
    if (header[0] == PACKET_ESCAPE_COMMAND && ReadFully(header, 1) != 1) return nullptr;
    if (ReadFully(header + 1, 2) != 2) return nullptr;
    // Tested before the two length bytes are interpreted, or a wake-up header would be taken for a
    // packet and its length waited for.
    if (hotSync && IsHotSyncHeader(header)) {
        OnHotSyncSeen();
        return nullptr;
    }
    size_t headerSize = PACKET_HEADER_SIZE;
    // Low byte first: 0x34 0x12 gives 0x1234. The escape value instead says that the real length
    // follows in four more bytes.
    uint32_t length = header[1] | header[2] << 8;
    if (length == PACKET_ESCAPE_LENGTH) {
        if (ReadFully(header + 3, 4) != 4) return nullptr;
        headerSize = PACKET_EXTENDED_HEADER_SIZE;
        // The casts keep the shifts unsigned; as an int, a top byte of 0x80 or more would run into
        // the sign bit.
        length = uint32_t(header[3]) | uint32_t(header[4]) << 8 | uint32_t(header[5]) << 16 |
                 uint32_t(header[6]) << 24;
    }
    BYTE userIdByte = BYTE(NO_USER_ID);
    // The id byte sits between header and payload on the wire. It is kept out of the packet, which
    // must stay header and payload in one run.
    if (withUserId && ReadFully(&userIdByte, 1) != 1) return nullptr;

    // A remote's word is not enough to allocate on. A peer that announces more than any packet
    // may hold is broken or hostile: taking in what follows as its payload could last for ever.
    if (length > PACKET_PAYLOAD_CAP) {
        m_log.LogNoise(header, headerSize);
        OutputDebugStringA(("TavolinPC: " + GetName() + " announced a payload of " + std::to_string(length) +
                            " bytes, more than the host takes; its link ends\n")
                               .c_str());
        EndBrokenLink();
        return nullptr;
    }
    BYTE* packet = lent ? LendBufferedPacket(header, headerSize, length) : nullptr;
    if (packet) {
        *lent = true;
    } else {
        HGLOBAL block = GlobalAlloc(GMEM_FIXED, headerSize + length);
        if (!block) {
            // The payload is still on its way and has to be taken in, or its bytes would be read
            // as the next header.
            DiscardPayload(length);
            m_log.LogNoise(header, headerSize);
            return nullptr;
        }
        packet = static_cast<BYTE*>(GlobalLock(block));
        std::memcpy(packet, header, headerSize);
        size_t got = ReadFully(packet + headerSize, length);
        // The payload broke off: what did arrive is logged as noise, header included, and no
        // partial packet reaches a caller.
        if (got < length) {
            m_log.LogNoise(packet, headerSize + got);
            PacketFree(packet);
            return nullptr;
        }
    }
    m_log.LogPacket(packet, true);
    if (withUserId) {
        userId = userIdByte;
    } else {
        UserRecord* user = GetUser();
        userId = user ? user->userId : NO_USER_ID;
    }
    return packet;
}

BYTE* CStream::ReadPacket(DWORD& userId) { return ReadFramedPacket(true, false, userId); }

void CStream::WriteFramed(const BYTE* packet, const BYTE* userIdByte, bool log) {
    if (log) m_log.LogPacket(packet, false);
    // Without an id byte the packet already lies in memory as it goes out, so nothing is copied.
    if (!userIdByte) {
        const iovec whole{const_cast<BYTE*>(packet), PacketTotalSize(packet)};
        SendPieces(&whole, 1);
        return;
    }
    // Header and id byte go out together, so a short packet is still one piece on the wire.
    size_t headerSize = PacketHeaderSize(packet);
    size_t payloadSize = PacketPayloadLength(packet);
    BYTE head[PACKET_EXTENDED_HEADER_SIZE + 1];
    std::memcpy(head, packet, headerSize);
    head[headerSize++] = *userIdByte;
    const iovec parts[2] = {{head, headerSize}, {const_cast<BYTE*>(PacketPayload(packet)), payloadSize}};
    // An empty payload is left out, so SendPieces gets no piece of length zero.
    SendPieces(parts, payloadSize > 0 ? 2 : 1);
}

void CStream::SendPieces(const iovec* parts, int count) {
    // Held until the last piece is out, so a slow Write also keeps the link's other writers
    // waiting.
    std::lock_guard lock(m_writeMutex);
    for (int i = 0; i < count; ++i) {
        const auto* bytes = static_cast<const BYTE*>(parts[i].iov_base);
        size_t left = parts[i].iov_len;
        while (left > 0) {
            int chunk = static_cast<int>(std::min<size_t>(left, 1 << 20));
            int put = Write(bytes, chunk);
            if (put <= 0) return;
            bytes += put;
            left -= static_cast<size_t>(put);
        }
    }
}

void CStream::WritePacket(const BYTE* packet, DWORD) { WriteFramed(packet, nullptr); }

void CStream::WritePackets(const BYTE* const* packets, size_t count, DWORD userId) {
    for (size_t i = 0; i < count; ++i) WritePacket(packets[i], userId);
}

void CStream::Drain() {
    BYTE byte;
    while (Read(&byte, 1) > 0) {
    }
}

void CStream::ProcessIncoming() {
    // Whatever the main thread does with this link meanwhile, it stays valid until we return.
    std::shared_ptr<CStream> self = shared_from_this();
    DWORD userId = NO_USER_ID;
    bool lent = false;
    BYTE* packet = ReadPacketToDispatch(userId, lent);
    if (!packet) return;
    switch (PacketCommand(packet)) {
    case LINK_CONNECT:
        if (UserRecord* user = GetUser()) {
            // SendMessage returns only when the window has handled the message, so the packet can
            // be freed after the switch.
            SendMessage(m_mainWindow, WM_HOST_CONNECT, reinterpret_cast<WPARAM>(user),
                        reinterpret_cast<LPARAM>(packet));
        }
        break;
    case LINK_PING:
        AnswerPing(userId);
        break;
    case LINK_NOOP:
        break;
    default:
        Forward(packet, userId);
        break;
    }
    // A lent packet lies in the link's own input and is not a block to free.
    if (!lent) PacketFree(packet);
}

// Must name the same commands as the switch in ProcessIncoming: CWMStream sends what passes here
// straight to the peer, without that switch.
bool CStream::ForwardsAsIs(BYTE command) {
    return command != LINK_CONNECT && command != LINK_PING && command != LINK_NOOP;
}

void CStream::Forward(const BYTE* packet, DWORD userId) {
    // The reference from GetPeer keeps the peer alive through the write; with no peer the packet
    // is dropped.
    if (std::shared_ptr<CStream> peer = GetPeer()) peer->WritePacket(packet, userId);
}

void CStream::AnswerPing(DWORD userId) {
    const BYTE answer[PACKET_HEADER_SIZE] = {LINK_PING, 0, 0};
    WritePacket(answer, userId);
}

void CStream::OnHotSyncSeen() {
    // The main window may have destroyed the link while this thread waited for its answer, so that
    // is checked before reading again.
    if (SendMessage(m_mainWindow, WM_HOST_HOTSYNC_SEEN, reinterpret_cast<WPARAM>(this), 0) != 0 && !IsDestroyed())
        Drain();
}

void CStream::Destroy() {
    // The exchange lets just the first caller through, so CloseTransport runs once even when two
    // threads call together.
    if (m_destroyed.exchange(true)) return;
    SetPeer(nullptr);
    CloseTransport();
}

void CStream::SetPeer(const std::shared_ptr<CStream>& peer) {
    std::lock_guard lock(m_stateMutex);
    // Held weakly: two links that are each other's peer would otherwise never be freed.
    m_peer = peer;
}

std::shared_ptr<CStream> CStream::GetPeer() const {
    std::lock_guard lock(m_stateMutex);
    return m_peer.lock();
}

void CStream::SetName(const std::string& name) {
    std::lock_guard lock(m_stateMutex);
    m_name = name;
}

std::string CStream::GetName() const {
    std::lock_guard lock(m_stateMutex);
    return m_name;
}
