#include "socket_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <vector>

#include "host_messages.h"
#include "link_thread.h"
#include "socket_io.h"

namespace {
// Small packets that come together cost one receive. A link that carries a payload of the small
// buffer's size or more gets the large one: a receive then brings many such packets, and each
// that came whole is handed on where it lies, so its bytes are copied no more than a plain
// forwarder copies them.
constexpr size_t kSmallInputBuffer = 16 * 1024;
constexpr size_t kLargeInputBuffer = 1024 * 1024;
// A read this large with nothing buffered (the rest of a payload) is received straight into the
// caller's memory, with the buffer behind it for what follows.
constexpr size_t kStraightReadFrom = 512;
// A link's reader thread may wait for the peer it writes to: that is back-pressure on the peer
// it reads. No other thread waits for a peer.
thread_local bool t_readsAPeer = false;
}  // namespace

std::shared_ptr<CSocketStream> CSocketStream::Create(int fd, HWND mainWindow, std::shared_ptr<UserRecord> user,
                                                     LogSettings log, SendLimits limits) {
    return std::shared_ptr<CSocketStream>(
        new CSocketStream(fd, mainWindow, std::move(user), std::move(log), limits));
}

CSocketStream::CSocketStream(int fd, HWND mainWindow, std::shared_ptr<UserRecord> user, LogSettings log,
                             SendLimits limits)
    : CStream(mainWindow, std::move(user), std::move(log)), m_fd(fd), m_outgoing(fd, limits),
      m_in(new BYTE[kSmallInputBuffer]), m_inSize(kSmallInputBuffer) {
    int on = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The descriptor closes only when no thread can use it any more, so its number is never reused
// under a thread still inside Read or Write.
CSocketStream::~CSocketStream() { ::close(m_fd); }

BOOL CSocketStream::Open() {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    std::string address;
    if (::getpeername(m_fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.sin_family == AF_INET) {
        const auto* b = reinterpret_cast<const BYTE*>(&peer.sin_addr.s_addr);
        address = std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
                  std::to_string(b[3]);
        m_peerPort = ntohs(peer.sin_port);
        // Two handhelds of one PC share the address.
        SetName(address + ":" + std::to_string(m_peerPort));
        m_fromAnotherMachine = b[0] != 127;
        m_peerAddress = address;
    }
    SetLogFileName("Socket" + address + "-" + std::to_string(m_peerPort) + ".txt");
    CStream::Open();
    auto self = std::static_pointer_cast<CSocketStream>(shared_from_this());
    try {
        StartLinkThread([self = std::move(self)]() mutable { ReaderThread(std::move(self)); });
    } catch (const std::system_error&) {
        // A task limit reached: this connection cannot be served, the host and its other links can.
        OutputDebugStringA(("TavolinPC: no thread to read the connection from " + GetName() + "; it is closed\n").c_str());
        CloseTransport();
        return FALSE;
    }
    return TRUE;
}

void CSocketStream::ReaderThread(std::shared_ptr<CSocketStream> link) {
    BlockTerminationSignals();
    t_readsAPeer = true;
    while (!link->IsDestroyed()) {
        // The connection blocks: the first receive of a packet is its wait, and closing the
        // transport ends it.
        link->ProcessIncoming();
        if (link->IsClosed()) {
            if (!link->IsDestroyed()) link->OnConnectionEnded();
            break;
        }
    }
}

int CSocketStream::Receive(const iovec* parts, int count) {
    // A peer dropped for not reading ends here as if it had closed the connection.
    ssize_t got = m_outgoing.Failed() ? 0 : SocketReceiveSome(m_fd, parts, count);
    if (got <= 0) {
        m_closed = true;
        return 0;
    }
    return int(got);
}

int CSocketStream::Read(BYTE* buffer, int count) {
    if (count <= 0) return 0;
    if (!HasBufferedInput()) {
        if (size_t(count) >= m_inSize && m_inSize < kLargeInputBuffer) {
            m_in.reset(new BYTE[kLargeInputBuffer]);
            m_inSize = kLargeInputBuffer;
        }
        m_inStart = m_inEnd = 0;
        if (size_t(count) >= kStraightReadFrom) {
            // A rest of half the buffer or more is a packet's that could not lie whole in it beside
            // the next: what follows then gets the small buffer's room, and its own rest in turn
            // comes straight, rather than being received into the buffer and copied out.
            const size_t behind = size_t(count) >= m_inSize / 2 ? kSmallInputBuffer : m_inSize;
            const iovec parts[2] = {{buffer, size_t(count)}, {m_in.get(), behind}};
            const size_t got = size_t(Receive(parts, 2));
            if (got > size_t(count)) m_inEnd = got - size_t(count);
            return int(std::min(got, size_t(count)));
        }
        const iovec whole{m_in.get(), m_inSize};
        m_inEnd = size_t(Receive(&whole, 1));
        if (m_inEnd == 0) return 0;
    }
    size_t taken = std::min(size_t(count), m_inEnd - m_inStart);
    std::memcpy(buffer, m_in.get() + m_inStart, taken);
    m_inStart += taken;
    return int(taken);
}

BYTE* CSocketStream::LendBufferedPacket(const BYTE* header, size_t headerSize, size_t length) {
    // The bytes before the payload were read out of this buffer already: the header takes their place.
    if (m_inStart < headerSize || m_inEnd - m_inStart < length) return nullptr;
    BYTE* packet = m_in.get() + m_inStart - headerSize;
    std::memcpy(packet, header, headerSize);
    m_inStart += length;
    return packet;
}

BYTE* CSocketStream::ReadPacketToDispatch(DWORD& userId, bool& lent) {
    return ReadFramedPacket(true, false, userId, &lent);
}

int CSocketStream::Write(const BYTE* buffer, int count) {
    if (count <= 0) return 0;
    const iovec part{const_cast<BYTE*>(buffer), size_t(count)};
    SendPieces(&part, 1);
    return m_outgoing.Failed() ? 0 : count;
}

void CSocketStream::SendPieces(const iovec* parts, int count) {
    if (m_outgoing.Send(parts, count, t_readsAPeer) != OutgoingQueue::Result::StartWriter) return;
    try {
        auto self = std::static_pointer_cast<CSocketStream>(shared_from_this());
        StartLinkThread([self = std::move(self)]() mutable { WriterThread(std::move(self)); });
    } catch (const std::system_error&) {
        m_outgoing.Fail();
    }
}

void CSocketStream::WriterThread(std::shared_ptr<CSocketStream> link) {
    BlockTerminationSignals();
    link->m_outgoing.Flush();
}

void CSocketStream::WritePackets(const BYTE* const* packets, size_t count, DWORD) {
    // Runs of small packets go out as one piece: a write's cost in the system grows with its
    // pieces, and copying a few bytes each costs less.
    constexpr size_t kGatherBelow = 512;
    thread_local std::vector<BYTE> gathered;
    thread_local std::vector<iovec> parts;
    size_t small = 0;
    for (size_t i = 0; i < count; ++i) {
        m_log.LogPacket(packets[i], false);
        const size_t size = PacketTotalSize(packets[i]);
        if (size < kGatherBelow) small += size;
    }
    gathered.clear();
    gathered.reserve(small);  // nothing below moves it, so the parts' addresses hold
    parts.clear();
    bool inRun = false;
    for (size_t i = 0; i < count; ++i) {
        BYTE* packet = const_cast<BYTE*>(packets[i]);
        const size_t size = PacketTotalSize(packet);
        if (size >= kGatherBelow) {
            parts.push_back({packet, size});
            inRun = false;
            continue;
        }
        if (inRun) parts.back().iov_len += size;
        else parts.push_back({gathered.data() + gathered.size(), size});
        gathered.insert(gathered.end(), packet, packet + size);
        inRun = true;
    }
    SendPieces(parts.data(), int(parts.size()));
}

void CSocketStream::Drain() {
    m_inStart = m_inEnd = 0;
    BYTE sink[4096];
    while (SocketReceiveNow(m_fd, sink, sizeof sink) > 0) {
    }
}

void CSocketStream::CloseTransport() {
    // Shuts the socket down, which wakes the reader thread and any writer; the descriptor itself
    // closes with the last reference.
    m_outgoing.Fail();
}

void CSocketStream::EndBrokenLink() {
    m_closed = true;
    m_outgoing.Fail();
}

void CSocketStream::OnConnectionEnded() {
    UserRecord* user = GetUser();
    if (user) PostMessage(GetMainWindow(), WM_HOST_LINK_ENDED, user->userId, static_cast<LPARAM>(Serial()));
}
