// The socket calls the host and the handheld make, each retried on EINTR and never raising
// SIGPIPE, and the one table of socket error numbers shown to users.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <string>
#include <vector>

// Socket error numbers as users of the system know them.
#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAEALREADY 10037
#define WSAENOTSOCK 10038
#define WSAEPROTOTYPE 10041
#define WSAEPROTONOSUPPORT 10043
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAEHOSTUNREACH 10065

// The socket error number for an errno value; one without a socket number passes through.
int WSAErrorFromErrno(int error);

// Sends all `count` bytes, waiting while the socket is full; false on an error or a closed peer.
bool SocketSendAll(int fd, const void* bytes, size_t count);
// One send of as much as the socket takes now, without waiting: the count sent, 0 when the socket
// is full, -1 on an error (errno says which).
ssize_t SocketSendNow(int fd, const iovec* parts, int partCount);
// One receive into `parts` in order, as far as what has come fills them, waiting for the first
// byte; 0 when the peer has closed, -1 on an error.
ssize_t SocketReceiveSome(int fd, const iovec* parts, int partCount);
// What has arrived already, up to `count` bytes, without waiting: -1 with EAGAIN when nothing has.
ssize_t SocketReceiveNow(int fd, void* buffer, size_t count);
// Waits up to `timeoutMs` (negative: no limit) for the socket to have data (`write` false) or
// room (`write` true); 1 when it does, 0 on time-out, -1 on an error. Restarts after a signal.
int SocketWait(int fd, bool write, int timeoutMs);

// The machine's IPv4 addresses on interfaces that are up, loopback left out, in dotted form.
std::vector<std::string> LocalIPv4Addresses();
