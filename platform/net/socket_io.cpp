/*
 * Moves bytes over sockets so that callers see progress, a full or empty socket, or a failure,
 * with interrupted calls hidden from them. SocketSendAll and SocketReceiveSome try the transfer
 * first and turn to SocketWait only on EAGAIN, so they also work on a non-blocking descriptor. The
 * two Now calls pass MSG_DONTWAIT and leave the waiting to their caller. Nothing is kept between
 * calls; the cause of a system call's failure stays in errno, which WSAErrorFromErrno translates.
 */
#include "socket_io.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>

int WSAErrorFromErrno(int error) {
    switch (error) {
    case EINTR: return WSAEINTR;
    case EBADF: return WSAEBADF;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    // EWOULDBLOCK has the same value on Linux, where a second case label for it would not compile.
    case EAGAIN: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case EPIPE:
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return error;
    }
}

int SocketWait(int fd, bool write, int timeoutMs) {
    pollfd wait{fd, short(write ? POLLOUT : POLLIN), 0};
    for (;;) {
        int ready = ::poll(&wait, 1, timeoutMs);
        // poll also counts a hang-up or socket error as ready, so 1 may mean a broken connection;
        // the next send or receive tells which.
        if (ready >= 0 || errno != EINTR) return ready > 0 ? 1 : ready;
    }
}

// False can come after part of the bytes has gone out, and how many is not told, so the message
// cannot be resumed.
bool SocketSendAll(int fd, const void* bytes, size_t count) {
    const auto* at = static_cast<const char*>(bytes);
    while (count > 0) {
        ssize_t put = ::send(fd, at, count, MSG_NOSIGNAL);
        // The system may take only a part: of 1000 bytes with 600 taken, the next round sends the
        // last 400.
        if (put > 0) {
            at += put;
            count -= size_t(put);
        } else if (put < 0 && errno == EINTR) {
            continue;
        } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (SocketWait(fd, true, -1) != 1) return false;
        } else {
            return false;
        }
    }
    return true;
}

ssize_t SocketSendNow(int fd, const iovec* parts, int partCount) {
    msghdr message{};
    message.msg_iov = const_cast<iovec*>(parts);
    // Beyond the system's limit the call would fail whole; what is left goes in the next call.
    message.msg_iovlen = size_t(std::min(partCount, IOV_MAX));
    for (;;) {
        ssize_t put = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put >= 0) return put;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

ssize_t SocketReceiveSome(int fd, const iovec* parts, int partCount) {
    msghdr message{};
    // recvmsg fills the buffers the parts point to, not the array itself, so dropping const here
    // is harmless.
    message.msg_iov = const_cast<iovec*>(parts);
    message.msg_iovlen = size_t(std::min(partCount, IOV_MAX));
    for (;;) {
        ssize_t got = ::recvmsg(fd, &message, 0);
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        if (SocketWait(fd, false, -1) != 1) return -1;
    }
}

ssize_t SocketReceiveNow(int fd, void* buffer, size_t count) {
    for (;;) {
        ssize_t got = ::recv(fd, buffer, count, MSG_DONTWAIT);
        // Here 0 means the peer has closed, unlike SocketSendNow, where it means a full socket.
        if (got >= 0 || errno != EINTR) return got;
    }
}

std::vector<std::string> LocalIPv4Addresses() {
    std::vector<std::string> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return addresses;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        // An interface may have no address at all, and the cast below holds only for AF_INET.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
        const in_addr address = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
        // An address of 127.0.0.0/8 put on another interface is still this machine's own.
        if ((ntohl(address.s_addr) >> 24) == 127) continue;
        char text[INET_ADDRSTRLEN];
        if (::inet_ntop(AF_INET, &address, text, sizeof text)) addresses.push_back(text);
    }
    ::freeifaddrs(list);
    return addresses;
}
