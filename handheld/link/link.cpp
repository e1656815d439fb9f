// Opening and closing the link, sending packets, and reading headers and payloads with their waits.
#include "handheld_link.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "link_internal.h"
#include "packet.h"
#include "serial_port.h"
#include "socket_io.h"

using namespace link_internal;

namespace {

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

int ReadNetwork(LinkContext* link, void* buffer, int size, int wait, ProgressCallback progress) {
    BYTE* temporary = new (std::nothrow) BYTE[size_t(size)];
    if (!temporary) {
        char text[80];
        std::snprintf(text, sizeof text, "Can't allocate %d bytes to receive message", size);
        MessageBoxA(nullptr, text, "Error", MB_ICONEXCLAMATION | MB_OK);
        return 0;
    }
    // The first part must be there already: a payload that has not arrived counts as a broken link.
    ssize_t first = link->socket >= 0 ? SocketReceiveNow(link->socket, temporary, size_t(size)) : -1;
    if (first < 0) {
        link->connected = FALSE;
        delete[] temporary;
        return 0;
    }
    int got = int(first);
    while (got < size && LinkWaitData(link, size - got, wait)) {
        ssize_t n = SocketReceiveNow(link->socket, temporary + got, size_t(size - got));
        if (n <= 0) break;
        got += int(n);
        if (progress) progress(int(int64_t(got) * 100 / size));
    }
    if (buffer) std::memcpy(buffer, temporary, size_t(got));
    delete[] temporary;
    return got;
}

int ReadSerial(LinkContext* link, void* buffer, int size, int wait, ProgressCallback progress) {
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
    if (link->connType == CONN_NETWORK) {
        if (link->socket < 0) return FALSE;
        // A packet the socket cannot take now is lost; the link stays up.
        const iovec part{const_cast<BYTE*>(bytes), size_t(count)};
        ssize_t sent = SocketSendNow(link->socket, &part, 1);
        if (sent < 0) link->connected = FALSE;
        return sent == count;
    }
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
        int ready = SocketWait(link->socket, false, WaitMs(wait));
        if (ready < 0) {
            link->connected = FALSE;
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
    Sleep(DWORD(wait) * 10);
    if (!port->ClearCommError(&errors, &status)) return FALSE;
    return status.cbInQue >= DWORD(count);
}

int LinkRead(LinkContext* link, void* buffer, int size, int wait, ProgressCallback progress) {
    // An empty payload has nothing to read; a receive of nothing would only fail on an idle socket.
    if (size <= 0) return 0;
    if (link->connType == CONN_NETWORK) return ReadNetwork(link, buffer, size, wait, progress);
    return ReadSerial(link, buffer, size, wait, progress);
}

BOOL LinkReadExact(LinkContext* link, void* buffer, int size, int wait, ProgressCallback progress) {
    return LinkRead(link, buffer, size, wait, progress) == size;
}

int LinkReadHeader(LinkContext* link, DWORD* length, int wait) {
    BYTE header[PACKET_HEADER_SIZE];
    if ((wait == LINK_WAIT_FOREVER || LinkWaitData(link, PACKET_HEADER_SIZE, wait)) &&
        LinkRead(link, header, PACKET_HEADER_SIZE, wait, nullptr) == int(PACKET_HEADER_SIZE)) {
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
            if (command >= 0x20 && command <= 0x7E) {
                DWORD size = DWORD(header[1]) | DWORD(header[2]) << 8;
                if (size == PACKET_ESCAPE_LENGTH) {
                    BYTE extended[4];
                    if (LinkRead(link, extended, 4, wait, nullptr) != 4) break;
                    size = DWORD(extended[0]) | DWORD(extended[1]) << 8 | DWORD(extended[2]) << 16 |
                           DWORD(extended[3]) << 24;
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

void LinkSetOnConnected(LinkContext* link, ConnectedCallback callback) { link->onConnected = callback; }
