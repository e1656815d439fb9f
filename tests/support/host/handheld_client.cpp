/*
 * Plays the handheld over a plain descriptor, either a TCP socket or a pseudo-terminal master.
 * Incoming bytes collect in one buffer, from which Receive cuts whole packets; packets that
 * ReceiveCommand passes over wait in a second list that Receive empties first. Waits run against a
 * fixed deadline, so data trickling in does not extend them. The port helpers make symlinks under
 * the configuration folder that lead to a pseudo-terminal or to nothing.
 */
#include "handheld_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

HandheldClient HandheldClient::Tcp(unsigned port, const char* host) {
    // A failed socket() needs no check of its own, since connect then fails on -1 and the result
    // is an unconnected client.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, host, &address.sin_addr) != 1 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return HandheldClient(-1);
    }
    // Without this, small packets could be held back until earlier ones are acknowledged.
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return HandheldClient(fd);
}

HandheldClient::HandheldClient(HandheldClient&& other) noexcept
    : m_fd(other.m_fd), m_buffer(std::move(other.m_buffer)), m_held(std::move(other.m_held)) {
    // The source must give up the descriptor, or its destructor would close the one now owned
    // here.
    other.m_fd = -1;
}

HandheldClient& HandheldClient::operator=(HandheldClient&& other) noexcept {
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        m_buffer = std::move(other.m_buffer);
        m_held = std::move(other.m_held);
        other.m_fd = -1;
    }
    return *this;
}

HandheldClient::~HandheldClient() { Close(); }

void HandheldClient::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool HandheldClient::Send(const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // A host that closed the connection must fail the test, not kill it with SIGPIPE.
        ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        // A pseudo-terminal master is not a socket, so send refuses it and the same bytes go
        // through write.
        if (n < 0 && errno == ENOTSOCK) n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// `count` is the total the buffer must hold, not the number of bytes to add: with 3 buffered and
// 10 asked, it waits for 7 more. A read may bring more than that, and the surplus stays buffered.
// False means the deadline passed or the other end closed.
bool HandheldClient::Fill(size_t count, Clock::time_point deadline) {
    while (m_buffer.size() < count) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd wait{m_fd, POLLIN, 0};
        if (::poll(&wait, 1, int(left)) <= 0) continue;
        BYTE chunk[65536];
        ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n <= 0) return false;
        m_buffer.insert(m_buffer.end(), chunk, chunk + n);
    }
    return true;
}

std::optional<Bytes> HandheldClient::ReceiveCommand(BYTE command, std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    // Passed-over packets are kept apart until the loop ends, since putting them back at once
    // would make Receive return them again. With A, B, C held and B wanted, A goes back in front
    // of C.
    std::vector<Bytes> before;
    std::optional<Bytes> found;
    while (!found) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Once time is up, a zero timeout still lets packets that have already arrived be
        // searched.
        std::optional<Bytes> packet = Receive(std::max(left, std::chrono::milliseconds(0)));
        if (!packet) break;
        if ((*packet)[0] == command) found = packet;
        else before.push_back(*packet);
    }
    m_held.insert(m_held.begin(), before.begin(), before.end());
    return found;
}

std::optional<Bytes> HandheldClient::Receive(std::chrono::milliseconds timeout, bool userIdByte) {
    if (!m_held.empty()) {
        Bytes packet = m_held.front();
        m_held.erase(m_held.begin());
        return packet;
    }
    auto deadline = Clock::now() + timeout;
    PacketFrame frame;
    size_t needed = PACKET_HEADER_SIZE;
    // The parser updates `needed` as it learns more of the frame. On a timeout the partial packet
    // stays buffered for the next call.
    while (!ParsePacketFrame(m_buffer.data(), m_buffer.size(), userIdByte, frame, &needed))
        if (!Fill(needed, deadline)) return std::nullopt;
    Bytes packet(m_buffer.begin(), m_buffer.begin() + long(frame.size));
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + long(frame.size));
    return packet;
}

bool HandheldClient::Silent(std::chrono::milliseconds quiet) {
    // Asks for one byte beyond what is buffered, so only new data breaks the silence.
    return m_held.empty() && !Fill(m_buffer.size() + 1, Clock::now() + quiet);
}

bool HandheldClient::WaitForClose(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd wait{m_fd, POLLIN, 0};
        if (::poll(&wait, 1, int(left)) <= 0) continue;
        BYTE chunk[4096];
        ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n <= 0) return true;
        // Data that arrives before the close is kept for a later Receive.
        m_buffer.insert(m_buffer.end(), chunk, chunk + n);
    }
}

namespace {
void LinkPort(const std::string& configHome, unsigned number, const std::string& target) {
    fs::path ports = fs::path(configHome) / "tavolin" / "ports";
    fs::create_directories(ports);
    fs::path link = ports / ("COM" + std::to_string(number));
    std::error_code ignored;
    // create_symlink throws if the name is taken, so an earlier link goes first; remove deletes
    // the link itself, not its target.
    fs::remove(link, ignored);
    fs::create_symlink(target, link);
}
}  // namespace

PtyPort::PtyPort(const std::string& configHome, unsigned number) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ::grantpt(master);
    ::unlockpt(master);
    m_slavePath = ::ptsname(master);
    // Raw on the handheld's side too, so bytes pass unchanged.
    termios raw{};
    ::tcgetattr(master, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(master, TCSANOW, &raw);
    m_master = HandheldClient(master);
    // Holding the slave open keeps the terminal from hanging up while the host has not opened it
    // or has closed it again.
    m_slave = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    LinkPort(configHome, number, m_slavePath);
}

PtyPort::~PtyPort() {
    // The master is closed by m_master's own destructor.
    if (m_slave >= 0) ::close(m_slave);
}

void LinkMissingPort(const std::string& configHome, unsigned number) {
    LinkPort(configHome, number, "/nonexistent/tavolin-test-port");
}
