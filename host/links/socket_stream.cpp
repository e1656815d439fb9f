#include "socket_stream.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <system_error>
#include <thread>

std::shared_ptr<CSocketStream> CSocketStream::Create(int fd, HWND mainWindow, std::shared_ptr<UserRecord> user,
                                                     LogSettings log) {
    return std::shared_ptr<CSocketStream>(new CSocketStream(fd, mainWindow, std::move(user), std::move(log)));
}

CSocketStream::CSocketStream(int fd, HWND mainWindow, std::shared_ptr<UserRecord> user, LogSettings log)
    : CStream(mainWindow, std::move(user), std::move(log)), m_fd(fd) {
    int on = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The descriptor closes only when no thread can use it any more, so its number is never reused
// under a thread still inside Read or Write.
CSocketStream::~CSocketStream() { ::close(m_fd); }

BOOL CSocketStream::Open() {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(m_fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.sin_family == AF_INET) {
        const auto* b = reinterpret_cast<const BYTE*>(&peer.sin_addr.s_addr);
        SetName(std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
                std::to_string(b[3]));
        m_peerPort = ntohs(peer.sin_port);
    }
    SetLogFileName("Socket" + GetName() + "-" + std::to_string(m_peerPort) + ".txt");
    CStream::Open();
    auto self = std::static_pointer_cast<CSocketStream>(shared_from_this());
    try {
        std::thread(&CSocketStream::ReaderThread, std::move(self)).detach();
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
    pollfd wait{link->m_fd, POLLIN, 0};
    while (!link->IsDestroyed()) {
        int ready = ::poll(&wait, 1, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready != 1 || link->IsDestroyed()) break;
        link->ProcessIncoming();
        if (link->IsClosed()) {
            if (!link->IsDestroyed()) link->OnConnectionEnded();
            break;
        }
    }
}

int CSocketStream::Read(BYTE* buffer, int count) {
    int done = 0;
    while (done < count) {
        ssize_t got = ::recv(m_fd, buffer + done, size_t(count - done), 0);
        if (got > 0) {
            done += int(got);
        } else if (got == 0) {
            m_closed = true;
            break;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN) {
            pollfd wait{m_fd, POLLIN, 0};
            if (::poll(&wait, 1, -1) != 1) break;
        } else {
            if (errno == ECONNRESET || errno == ESHUTDOWN || errno == ENOTCONN) m_closed = true;
            break;
        }
    }
    return done;
}

int CSocketStream::Write(const BYTE* buffer, int count) {
    int done = 0;
    while (done < count) {
        ssize_t put = ::send(m_fd, buffer + done, size_t(count - done), MSG_NOSIGNAL);
        if (put > 0) {
            done += int(put);
        } else if (put < 0 && errno == EINTR) {
            continue;
        } else if (put < 0 && errno == EAGAIN) {
            pollfd wait{m_fd, POLLOUT, 0};
            if (::poll(&wait, 1, -1) != 1) break;
        } else {
            break;
        }
    }
    return done;
}

void CSocketStream::Drain() {
    BYTE sink[4096];
    while (::recv(m_fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
}

void CSocketStream::CloseTransport() {
    // Wakes the reader thread and any writer; the descriptor itself closes with the last reference.
    ::shutdown(m_fd, SHUT_RDWR);
}

void CSocketStream::OnConnectionEnded() {
    UserRecord* user = GetUser();
    if (user) PostMessage(GetMainWindow(), WM_HOST_LINK_ENDED, user->userId, static_cast<LPARAM>(Serial()));
}
