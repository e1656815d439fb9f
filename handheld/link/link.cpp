// Opening and closing the link, sending packets, and reading headers and payloads with their waits.
#include "handheld_link.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "link_internal.h"
#include "packet.h"
#include "serial_port.h"
#include "socket_io.h"

using namespace link_internal;

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kScratchSize = 4096;
// How long a send waits for more room for the rest of a packet the socket took only in part.
constexpr int kSendRoomMs = 1000;
// The long form's four length bytes follow its header at once; a caller that does not wait for a
// header still has them read, within this wait.
constexpr int kLongLengthWait = 50;
// The wait for each piece of a payload skipped past its cap.
constexpr int kSkipWait = 50;

// A wait in hundredths of a second as poll's milliseconds: negative means no limit.
int WaitMs(int wait) { return wait < 0 ? -1 : wait * 10; }

// The serial read time-outs for a wait; each byte is read on its own with them.
void SetReadTimeouts(COMMTIMEOUTS& timeouts, int wait) {
    if (wait < 0) {
        timeouts.ReadIntervalTimeout = 0;
        timeouts.ReadTotalTimeoutMultiplier = 0;
        timeouts.ReadTotalTimeoutConstant = 0;
    } else if (wait == 0) {
        timeouts.ReadIntervalTimeout = MAXDWORD;
        timeouts.ReadTotalTimeoutMultiplier = 0;
        timeouts.ReadTotalTimeoutConstant = 0;
    } else {
        timeouts.ReadIntervalTimeout = MAXDWORD;
        timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
        timeouts.ReadTotalTimeoutConstant = DWORD(wait) * 10;
    }
}

// Waits up to `wait` for `count` bytes to be buffered on the socket: 1 when they are, 0 when the
// time is up, -1 when they never will be (an error, or the host closed the connection first).
int NetworkWaitBytes(int fd, int count, int wait) {
    const int limitMs = WaitMs(wait);
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(limitMs, 0));
    count = std::max(count, 1);
    for (;;) {
        int queued = 0;
        if (::ioctl(fd, FIONREAD, &queued) != 0) return -1;
        if (queued >= count) return 1;
        const int leftMs =
            limitMs < 0 ? -1
                        : int(std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       deadline - Clock::now())
                                                       .count()));
        pollfd readable{fd, POLLIN | POLLRDHUP, 0};
        const int ready = ::poll(&readable, 1, leftMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (ready == 0) return 0;
        if (readable.revents & (POLLERR | POLLNVAL)) return -1;
        if (::ioctl(fd, FIONREAD, &queued) != 0) return -1;
        if (queued >= count) return 1;
        // The host has closed its end: nothing more is coming.
        if (readable.revents & (POLLHUP | POLLRDHUP)) return -1;
        if (leftMs == 0) return 0;
        // Part of what is waited for is there; the rest is usually a moment behind it.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The wait applies to each piece, the first one too: a payload a little behind its header is
// not a broken link. A null buffer drops the bytes through a small scratch buffer.
int ReadNetwork(LinkContext* link, BYTE* buffer, int size, int wait, const ProgressCallback& progress) {
    BYTE scratch[kScratchSize];
    int got = 0;
    bool first = true;
    while (got < size && link->socket >= 0) {
        const int ready = NetworkWaitBytes(link->socket, 1, wait);
        if (ready == 0) break;
        BYTE* into = buffer ? buffer + got : scratch;
        const size_t room = buffer ? size_t(size - got) : std::min(sizeof scratch, size_t(size - got));
        const ssize_t n = ready > 0 ? SocketReceiveNow(link->socket, into, room) : -1;
        if (n <= 0) {
            DropNetworkLink(link);
            break;
        }
        got += int(n);
        // The first piece is read before any report.
        if (progress && !first) progress(int(int64_t(got) * 100 / size));
        first = false;
    }
    return got;
}

int ReadSerial(LinkContext* link, void* buffer, int size, int wait, const ProgressCallback& progress) {
    std::shared_ptr<SerialPort> port = CurrentPort(link);
    COMMTIMEOUTS timeouts;
    if (!port || !port->GetCommTimeouts(&timeouts)) return 0;
    SetReadTimeouts(timeouts, wait);
    if (!port->SetCommTimeouts(&timeouts)) return 0;
    // One byte per read, so the wait applies to each byte: a slow but steady stream is read whole.
    const int step = size / 10;
    int percent = 0;
    int count = 0;
    BYTE scratch;
    while (count < size) {
        BYTE* into = buffer ? static_cast<BYTE*>(buffer) + count : &scratch;
        DWORD read = 0;
        if (!port->ReadFile(into, 1, &read) || read == 0) break;
        // The progress bar clamps what goes past 100 when the size is no multiple of ten.
        if (progress && size >= 10 && count % step == 0) {
            percent += 10;
            progress(percent);
        }
        ++count;
    }
    return count;
}

// A packet goes out whole or not at all: a socket that took part of it gets a moment to take more
// of the rest, and if it does not the link is dropped, since the host would read the next
// packet's bytes as the rest of this one.
BOOL SendNetwork(LinkContext* link, const BYTE* bytes, int count) {
    if (link->socket < 0) return FALSE;
    int done = 0;
    while (done < count) {
        const iovec part{const_cast<BYTE*>(bytes + done), size_t(count - done)};
        const ssize_t sent = SocketSendNow(link->socket, &part, 1);
        if (sent < 0) {
            DropNetworkLink(link);
            return FALSE;
        }
        // Refused whole: lost, but the stream stays aligned and the link up.
        if (sent == 0 && done == 0) return FALSE;
        done += int(sent);
        if (done == count) break;
        if (SocketWait(link->socket, true, kSendRoomMs) != 1) {
            DropNetworkLink(link);
            return FALSE;
        }
    }
    return TRUE;
}

}  // namespace

BOOL LinkOpen(LinkContext* link, const char* pluginName, int connType, const char* hostAddress) {
    // A client that opens again without closing first would leave the port held and its thread running.
    if (HasTransport(link)) CloseTransport(link);
    link->pluginName = pluginName;
    link->connType = connType;
    link->hostAddress = hostAddress;
    link->connected = FALSE;
    link->noPluginShown = FALSE;
    link->onConnected = nullptr;
    if (!OpenTransport(link)) return FALSE;
    if (pluginName) return LinkSendConnect(link, pluginName);
    return TRUE;
}

void LinkClose(LinkContext* link) {
    if (link->connected) LinkSendConnect(link, nullptr);
    CloseTransport(link);
}

BOOL LinkSend(LinkContext* link, BYTE command, const void* payload, int length) {
    // The handheld's packets are a few dozen bytes: the short form is all it sends.
    if (length < 0 || length >= int(PACKET_ESCAPE_LENGTH)) return FALSE;
    std::vector<BYTE> packet(PACKET_HEADER_SIZE + size_t(length));
    packet[0] = command;
    packet[1] = BYTE(length & 0xFF);
    packet[2] = BYTE(length >> 8);
    if (length > 0) std::memcpy(packet.data() + PACKET_HEADER_SIZE, payload, size_t(length));
    return LinkSendRaw(link, packet.data(), int(packet.size()));
}

BOOL LinkSendRaw(LinkContext* link, const BYTE* bytes, int count) {
    if (!link->connected || count < 0) return FALSE;
    if (link->connType == CONN_NETWORK) return SendNetwork(link, bytes, count);
    std::shared_ptr<SerialPort> port = CurrentPort(link);
    DWORD written = 0;
    return port && port->WriteFile(bytes, DWORD(count), &written);
}

BOOL LinkWaitData(LinkContext* link, int count, int wait) {
    if (link->connType == CONN_NETWORK) {
        if (link->socket < 0) {
            link->connected = FALSE;
            return FALSE;
        }
        const int ready = NetworkWaitBytes(link->socket, count, wait);
        if (ready < 0) {
            DropNetworkLink(link);
            return FALSE;
        }
        return ready > 0;
    }
    std::shared_ptr<SerialPort> port = CurrentPort(link);
    DWORD errors;
    COMSTAT status;
    if (!port || !port->ClearCommError(&errors, &status)) return FALSE;
    if (count <= 0 || status.cbInQue >= DWORD(count)) return TRUE;
    if (wait <= 0) return FALSE;
    Pause(link, DWORD(wait) * 10);
    if (!port->ClearCommError(&errors, &status)) return FALSE;
    return status.cbInQue >= DWORD(count);
}

int LinkRead(LinkContext* link, void* buffer, int size, int wait, const ProgressCallback& progress) {
    // An empty payload has nothing to read; a receive of nothing would only fail on an idle socket.
    if (size <= 0) return 0;
    BYTE* into = static_cast<BYTE*>(buffer);
    const int got = link->connType == CONN_NETWORK ? ReadNetwork(link, into, size, wait, progress)
                                                   : ReadSerial(link, into, size, wait, progress);
    // The rest of the payload would be read as headers.
    if (got < size) LosePosition(link);
    return got;
}

BOOL LinkReadExact(LinkContext* link, void* buffer, int size, int wait, const ProgressCallback& progress) {
    return LinkRead(link, buffer, size, wait, progress) == size;
}

namespace {

// Reads and drops `count` bytes; false when they came short.
bool Skip(LinkContext* link, DWORD count, int wait) {
    while (count > 0) {
        const int piece = int(std::min<DWORD>(count, INT_MAX));
        if (LinkRead(link, nullptr, piece, wait, nullptr) != piece) return false;
        count -= DWORD(piece);
    }
    return true;
}

bool IsDataCommand(int command) { return command >= 0x20 && command <= 0x7E; }

bool IsLongHeader(const BYTE* header) {
    return IsDataCommand(int8_t(header[0])) && (header[1] | header[2] << 8) == PACKET_ESCAPE_LENGTH;
}

// The next header's bytes: 3, or 7 for the long form with its length; 0 when none is all there.
int ReadHeaderBytes(LinkContext* link, BYTE* header, int wait) {
    if (link->connType == CONN_NETWORK) {
        // Looked at before it is taken, so a header still arriving stays whole in the socket.
        if (!LinkWaitData(link, PACKET_HEADER_SIZE, wait)) return 0;
        if (::recv(link->socket, header, PACKET_HEADER_SIZE, MSG_PEEK | MSG_DONTWAIT) != ssize_t(PACKET_HEADER_SIZE))
            return 0;
        const int size = int(IsLongHeader(header) ? PACKET_EXTENDED_HEADER_SIZE : PACKET_HEADER_SIZE);
        if (size > int(PACKET_HEADER_SIZE) && !LinkWaitData(link, size, wait)) return 0;
        return LinkRead(link, header, size, wait, nullptr) == size ? size : 0;
    }
    if (wait != LINK_WAIT_FOREVER && !LinkWaitData(link, PACKET_HEADER_SIZE, wait)) return 0;
    if (LinkRead(link, header, PACKET_HEADER_SIZE, wait, nullptr) != int(PACKET_HEADER_SIZE)) return 0;
    if (!IsLongHeader(header)) return PACKET_HEADER_SIZE;
    const int lengthWait = wait == LINK_WAIT_NONE ? kLongLengthWait : wait;
    return LinkRead(link, header + PACKET_HEADER_SIZE, 4, lengthWait, nullptr) == 4 ? PACKET_EXTENDED_HEADER_SIZE : 0;
}

uint32_t CapFor(const LinkContext* link, int command) {
    const uint32_t cap = link->payloadCaps[size_t(command)];
    // Sizes go to the reads as int.
    return std::min<uint32_t>(cap ? cap : LINK_PAYLOAD_CAP, INT_MAX);
}

}  // namespace

BOOL LinkReadFixed(LinkContext* link, void* buffer, int size, DWORD length, int wait) {
    if (size < 0) return FALSE;
    const int wanted = int(std::min<DWORD>(length, DWORD(size)));
    if (LinkRead(link, buffer, wanted, wait, nullptr) != wanted) return FALSE;
    if (!Skip(link, length - DWORD(wanted), wait)) return FALSE;
    return length >= DWORD(size);
}

int LinkReadHeader(LinkContext* link, DWORD* length, int wait) {
    BYTE header[PACKET_EXTENDED_HEADER_SIZE];
    if (const int got = ReadHeaderBytes(link, header, wait)) {
        const int command = int8_t(header[0]);
        switch (command) {
        case LINK_READY:
            // The host has just opened its port: ask again, whatever state the link is in.
            LinkSendConnect(link, link->pluginName);
            break;
        case LINK_CONNECT:
            break;
        case LINK_ACCEPTED:
            OnAccepted(link);
            break;
        case LINK_NO_PLUGIN:
            OnNoPlugin(link);
            break;
        case LINK_PING:
            if (length) *length = 0;
            return LINK_PING;
        default:
            if (IsDataCommand(command)) {
                const DWORD size = got == int(PACKET_EXTENDED_HEADER_SIZE)
                                       ? DWORD(header[3]) | DWORD(header[4]) << 8 | DWORD(header[5]) << 16 |
                                             DWORD(header[6]) << 24
                                       : DWORD(header[1]) | DWORD(header[2]) << 8;
                // More than the command may carry is never allocated by anyone: it goes here.
                if (size > CapFor(link, command)) {
                    Skip(link, size, kSkipWait);
                    break;
                }
                if (length) *length = size;
                return command;
            }
            // Anything else goes with its two length bytes; no payload is skipped.
            break;
        }
    }
    CheckReconnect(link);
    return 0;
}

void LinkSetPayloadCap(LinkContext* link, BYTE command, uint32_t cap) {
    if (command < link->payloadCaps.size()) link->payloadCaps[command] = cap;
}

BOOL LinkTakePositionLost(LinkContext* link) { return std::exchange(link->positionLost, FALSE); }

void LinkSetOnConnected(LinkContext* link, ConnectedCallback callback) { link->onConnected = std::move(callback); }
