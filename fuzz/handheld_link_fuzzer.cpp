// The handheld link's header reader, on bytes from a host over a real loopback TCP connection:
// the link answers the link commands itself and hands data headers on, with their short or
// extended lengths, and the client reads each payload into a buffer of its own size. The clock
// stands still, so a link that loses its connection is not rebuilt while the input is read.
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "handheld_link.h"
#include "packet.h"

namespace {

constexpr size_t kClientBuffer = 4096;

class FrozenClock : public LinkClock {
public:
    DWORD Now() override { return 1000; }
    void Sleep(DWORD) override {}
};

[[noreturn]] void Fail(const char* what) {
    std::perror(what);
    std::abort();
}

int g_listener = -1;
sockaddr_in g_address{};

// Closed with a reset, so that thousands of connections a second leave no TIME_WAIT behind.
void ResetOnClose(int fd) {
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

void Listen() {
    g_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    g_address.sin_family = AF_INET;
    g_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof g_address;
    if (g_listener < 0 || ::bind(g_listener, reinterpret_cast<sockaddr*>(&g_address), size) != 0 ||
        ::listen(g_listener, 1) != 0 || ::getsockname(g_listener, reinterpret_cast<sockaddr*>(&g_address), &size) != 0)
        Fail("listen");
}

// The fuzzer's time-out alarm may interrupt the connect, which then goes on by itself.
void ConnectTo(int fd) {
    if (::connect(fd, reinterpret_cast<sockaddr*>(&g_address), sizeof g_address) == 0) return;
    if (errno != EINTR) Fail("connect");
    pollfd done{fd, POLLOUT, 0};
    while (::poll(&done, 1, -1) < 0) {
        if (errno != EINTR) Fail("poll");
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) Fail("connect");
}

// The handheld's end and the host's end of a fresh connection.
std::pair<int, int> Connect() {
    int handheld = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handheld < 0) Fail("socket");
    ConnectTo(handheld);
    int host;
    do host = ::accept4(g_listener, nullptr, nullptr, SOCK_CLOEXEC);
    while (host < 0 && errno == EINTR);
    if (host < 0) Fail("accept");
    ResetOnClose(handheld);
    ResetOnClose(host);
    // Non-blocking, as the link's own connections are.
    int on = 1;
    if (::ioctl(handheld, FIONBIO, &on) != 0) Fail("ioctl");
    return {handheld, host};
}

void CheckPercent(int percent) {
    if (percent < 0 || percent > 100) std::abort();
}

size_t Waiting(int fd) {
    int count = 0;
    return ::ioctl(fd, FIONREAD, &count) == 0 ? size_t(count) : 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The device name for connect packets comes from settings of the fuzzer's own.
    ::setenv("XDG_CONFIG_HOME", FuzzScratchDirectory().c_str(), 1);
    SilenceMessageBoxes();
    Listen();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto [handheld, host] = Connect();
    ssize_t sent;
    do sent = ::send(host, data, size, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    if (sent != ssize_t(size)) Fail("send");
    ::shutdown(host, SHUT_WR);

    FrozenClock clock;
    LinkContext link;
    link.pluginName = "TavolinChat";
    link.connType = CONN_NETWORK;
    link.socket = handheld;
    link.connected = TRUE;
    link.clock = &clock;
    std::vector<BYTE> buffer(kClientBuffer);
    while (link.socket >= 0 && Waiting(link.socket) > 0) {
        DWORD length = 0;
        const int command = LinkReadHeader(&link, &length, LINK_WAIT_NONE);
        if (command == 0 || command == LINK_PING) continue;
        if (command < 0x20 || command > 0x7E) std::abort();
        const int want = int(std::min<DWORD>(length, kClientBuffer));
        const int got = LinkRead(&link, buffer.data(), want, 5, CheckPercent);
        if (got < 0 || got > want) std::abort();
    }
    if (link.socket >= 0) ::close(link.socket);
    ::close(host);
    return 0;
}
