#include "async_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>

namespace {
// How long a listener without a spare descriptor pauses when out of descriptors.
constexpr int kOutOfDescriptorsPauseMs = 100;
// Descriptors a connection may not take: the rest of the program needs a few to go on (a thread's
// start under a sanitizer, a settings write, a traffic log).
constexpr int kDescriptorsKeptFree = 4;

int OpenSpareDescriptor() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

// Whether kDescriptorsKeptFree more could still be opened, tried with copies of `fd`.
bool DescriptorsLeft(int fd) {
    int copies[kDescriptorsKeptFree];
    int made = 0;
    while (made < kDescriptorsKeptFree && (copies[made] = ::fcntl(fd, F_DUPFD_CLOEXEC, 0)) >= 0) ++made;
    for (int i = 0; i < made; ++i) ::close(copies[i]);
    return made == kDescriptorsKeptFree;
}
}  // namespace

#include "socket_io.h"

CAsyncSocket::CAsyncSocket() = default;

CAsyncSocket::~CAsyncSocket() { Close(); }

BOOL CAsyncSocket::Create(UINT port, const char* address) {
    Close();
    in_addr bound{htonl(INADDR_ANY)};
    if (address && *address && ::inet_pton(AF_INET, address, &bound) != 1) {
        m_lastError = WSAEINVAL;
        return FALSE;
    }
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0) {
        m_lastError = WSAErrorFromErrno(errno);
        return FALSE;
    }
    int on = 1;
    // Lets a restarted host bind again while old connections linger; a live listener still conflicts.
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr = bound;
    local.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        m_lastError = WSAErrorFromErrno(errno);
        ::close(m_fd);
        m_fd = -1;
        return FALSE;
    }
    return TRUE;
}

BOOL CAsyncSocket::Listen(int backlog) {
    if (m_fd < 0 || ::listen(m_fd, backlog) != 0) {
        m_lastError = m_fd < 0 ? WSAENETDOWN : WSAErrorFromErrno(errno);
        return FALSE;
    }
    if (m_spareFd < 0) m_spareFd = OpenSpareDescriptor();
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { OnAccept(0); });
    return TRUE;
}

int CAsyncSocket::Accept() {
    if (m_fd < 0) return -1;
    int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0 && DescriptorsLeft(fd)) return fd;
    if (fd >= 0) {
        ::close(fd);
        m_lastError = WSAEMFILE;
        return -1;
    }
    const int error = errno;
    m_lastError = WSAErrorFromErrno(error);
    if (error == EMFILE || error == ENFILE) RefuseWaiting();
    return -1;
}

void CAsyncSocket::RefuseWaiting() {
    if (m_spareFd >= 0) {
        ::close(m_spareFd);
        int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) ::close(fd);
        m_spareFd = OpenSpareDescriptor();
        return;
    }
    // Another part of the program took the spare's number meanwhile.
    if (!m_notifier) return;
    m_notifier->setEnabled(false);
    QSocketNotifier* notifier = m_notifier.get();
    QTimer::singleShot(kOutOfDescriptorsPauseMs, notifier, [notifier] { notifier->setEnabled(true); });
    m_spareFd = OpenSpareDescriptor();
}

void CAsyncSocket::Close() {
    m_notifier.reset();
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    if (m_spareFd >= 0) ::close(m_spareFd);
    m_spareFd = -1;
}

UINT CAsyncSocket::GetPort() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (m_fd < 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

void CAsyncSocket::OnAccept(int) {
    // Nobody takes the connection: refuse it rather than let the notifier fire forever.
    int fd = Accept();
    if (fd >= 0) ::close(fd);
}
