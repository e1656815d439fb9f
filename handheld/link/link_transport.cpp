// The three transports: the COM port (cable or infrared), kept usable across suspend by the
// port-watch thread, and the TCP socket to the host's handheld port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "link_internal.h"
#include "registry.h"
#include "serial_port.h"
#include "socket_io.h"

namespace link_internal {

namespace {

constexpr const char* kCommPortName = "COM1:";
constexpr DWORD kCommBaudRate = 57600;
// How long a connect to the host may take before the host counts as unreachable.
constexpr int kConnectWaitMs = 2000;
constexpr DWORD kOpenRetryMs = 5000;

void ShowError(const char* format, int code) {
    char text[96];
    std::snprintf(text, sizeof text, format, code);
    MessageBoxA(nullptr, text, "Error", MB_OK);
}

// Null when the port cannot be opened or set up.
std::shared_ptr<SerialPort> OpenCommPort(int connType) {
    std::shared_ptr<SerialPort> port = SerialPort::Open(kCommPortName);
    if (!port) return nullptr;
    DCB dcb;
    if (!port->GetCommState(&dcb)) return nullptr;
    dcb.BaudRate = kCommBaudRate;
    dcb.fBinary = 1;
    dcb.fParity = 1;
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = 0;
    dcb.fTXContinueOnXoff = 1;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fErrorChar = 0;
    dcb.fNull = 0;
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    dcb.fAbortOnError = 0;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    if (!port->SetCommState(&dcb)) return nullptr;
    if (connType == CONN_INFRARED) port->EscapeCommFunction(SETIR);
    // Reads set their own time-outs; buffer sizes stay as the driver has them.
    return port;
}

// Starts the connect to the host: the socket, connected or on its way (`done` says which), or -1.
// Only unexpected faults are shown; an unreachable host is not.
int StartHostSocket(const char* hostAddress, bool* done) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        ShowError("Allocating socket failed. Error: %d", WSAErrorFromErrno(errno));
        return -1;
    }
    // Non-blocking for its whole life: reads and sends never hold up the window thread.
    int on = 1;
    if (::ioctl(fd, FIONBIO, &on) != 0) {
        ShowError("IO Control Set Failed. Error: %d", WSAErrorFromErrno(errno));
        ::close(fd);
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(LINK_HOST_PORT);
    // Dotted-decimal only: a host name is never looked up, and so never reached.
    address.sin_addr.s_addr = hostAddress ? inet_addr(hostAddress) : INADDR_NONE;
    if (address.sin_addr.s_addr == INADDR_NONE) {
        ::close(fd);
        return -1;
    }
    *done = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (*done || errno == EINPROGRESS || errno == EAGAIN) return fd;
    ::close(fd);
    return -1;
}

}  // namespace

int FinishHostSocket(int fd, int timeoutMs) {
    const int ready = SocketWait(fd, true, timeoutMs);
    if (ready == 0) return 0;
    // A refused connect shows as writable too; only the socket's error tells them apart.
    int error = 0;
    socklen_t size = sizeof error;
    return ready == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0 ? 1 : -1;
}

BOOL StartReconnect(LinkContext* link) {
    bool done = false;
    const int fd = StartHostSocket(link->hostAddress, &done);
    if (fd < 0) {
        link->retryAt = Now(link) + kOpenRetryMs;
        return FALSE;
    }
    if (done) {
        link->socket = fd;
        return TRUE;
    }
    link->pendingSocket = fd;
    link->connectDeadline = Now(link) + kConnectWaitMs;
    return ContinueReconnect(link);
}

BOOL ContinueReconnect(LinkContext* link) {
    const int finished = FinishHostSocket(link->pendingSocket, 0);
    if (finished == 0 && Now(link) < link->connectDeadline) return FALSE;
    const int fd = std::exchange(link->pendingSocket, -1);
    if (finished != 1) {
        ::close(fd);
        link->retryAt = Now(link) + kOpenRetryMs;
        return FALSE;
    }
    link->socket = fd;
    return TRUE;
}

namespace {

// Reopens the port after every wake-up, until the link closes or a reopen fails. The port's own
// event wait knows nothing of power on Linux, so the thread waits on the device's power events.
// The new port is stored under the link's port mutex; a call on the window thread that still
// holds the old one fails once and the next call takes the new one.
DWORD PortWatchThread(void* parameter) {
    auto* link = static_cast<LinkContext*>(parameter);
    PowerWatch& watch = *link->powerWatch;
    while (CurrentPort(link)) {
        if (!watch.Wait()) break;
        std::shared_ptr<SerialPort> old = CurrentPort(link);
        if (!old) break;
        // Closed first: the port is held exclusively, so the reopen needs it free.
        old->Close();
        std::shared_ptr<SerialPort> fresh = OpenCommPort(link->connType);
        std::lock_guard lock(link->portMutex);
        link->port = fresh;
    }
    return 0;
}

}  // namespace

DWORD Now(const LinkContext* link) { return link->clock ? link->clock->Now() : GetTickCount(); }

void Pause(const LinkContext* link, DWORD ms) {
    if (link->clock)
        link->clock->Sleep(ms);
    else
        Sleep(ms);
}

std::shared_ptr<SerialPort> CurrentPort(LinkContext* link) {
    std::lock_guard lock(link->portMutex);
    return link->port;
}

bool IsSerial(int connType) { return connType == CONN_SERIAL || connType == CONN_INFRARED; }

bool HasTransport(LinkContext* link) {
    return link->socket >= 0 || link->pendingSocket >= 0 || link->watchThread || CurrentPort(link);
}

BOOL OpenTransport(LinkContext* link) {
    if (link->connType == CONN_NETWORK) {
        // The socket library needs no starting on Linux. The client's own open waits for the host.
        bool done = false;
        const int fd = StartHostSocket(link->hostAddress, &done);
        if (fd >= 0 && (done || FinishHostSocket(fd, kConnectWaitMs) == 1)) {
            link->socket = fd;
            return TRUE;
        }
        if (fd >= 0) ::close(fd);
        link->retryAt = Now(link) + kOpenRetryMs;
        return FALSE;
    }
    SetAutoConnect(0);
    std::shared_ptr<SerialPort> port = OpenCommPort(link->connType);
    if (!port) return FALSE;
    {
        std::lock_guard lock(link->portMutex);
        link->port = port;
    }
    // Made before the thread starts, so a wake-up right after the open is not missed.
    link->powerWatch = std::make_unique<PowerWatch>(link->powerEvents ? *link->powerEvents : PowerEvents::Device());
    link->watchThread = CreateThread(PortWatchThread, link, 0, nullptr);
    return TRUE;
}

void CloseTransport(LinkContext* link) {
    if (link->connType == CONN_NETWORK) {
        if (link->socket >= 0) {
            ::shutdown(link->socket, SHUT_RDWR);
            ::close(link->socket);
        }
        if (link->pendingSocket >= 0) ::close(link->pendingSocket);
        link->socket = -1;
        link->pendingSocket = -1;
    } else {
        // The thread is waited for, so it never outlives the port or the link it works on; it
        // never waits for this thread, and a reopen is quick.
        if (link->watchThread) {
            link->powerWatch->Stop();
            WaitForSingleObject(link->watchThread, INFINITE);
            CloseHandle(link->watchThread);
            link->watchThread = nullptr;
        }
        link->powerWatch.reset();
        std::shared_ptr<SerialPort> port;
        {
            std::lock_guard lock(link->portMutex);
            port.swap(link->port);
        }
        if (port) port->Close();
        SetAutoConnect(1);
    }
    link->connected = FALSE;
}

void DropNetworkLink(LinkContext* link) {
    if (link->socket >= 0) CloseTransport(link);
    link->connected = FALSE;
}

void LosePosition(LinkContext* link) {
    link->positionLost = TRUE;
    if (link->connType == CONN_NETWORK) {
        DropNetworkLink(link);
        return;
    }
    // Whatever of the cut packet is queued would otherwise be read as headers.
    if (std::shared_ptr<SerialPort> port = CurrentPort(link)) port->PurgeComm(PURGE_RXCLEAR);
}

}  // namespace link_internal

LinkContext::~LinkContext() {
    // A connect still on its way belongs to no one else.
    if (pendingSocket >= 0) ::close(pendingSocket);
    if (!watchThread) return;
    powerWatch->Stop();
    WaitForSingleObject(watchThread, INFINITE);
    CloseHandle(watchThread);
}

void SetAutoConnect(BYTE value) {
    HKEY key;
    // Created when missing: nothing else on Linux makes this key.
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "ControlPanel\\Comm", &key, nullptr) != ERROR_SUCCESS) {
        MessageBoxA(nullptr, "Can't Open Registry!", "Error", MB_OK);
        return;
    }
    RegSetValueExA(key, "AutoCnct", REG_BINARY, &value, 1);
    RegCloseKey(key);
}
