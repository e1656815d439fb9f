/*
 * Supplies the host's end of each transport and the helpers that drive the link's end. A serial
 * host talks through a pseudo-terminal, while a network host listens on loopback and accepts a
 * connection when a test asks for one. The polling helpers read headers over and over, because the
 * link takes in answers and carries on its reconnection during those reads. The registry helpers
 * share one key, so a name has to be stored before the link that should send it is opened. For
 * tests without a host there are a ready-connected socket pair and a thread that relays bytes
 * between two ports.
 */
#include "link_test_support.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "loopback_listener.h"
#include "message_beep.h"
#include "packet.h"
#include "registry.h"
#include "wait.h"

ScopedConfigHome::ScopedConfigHome() {
    // The optional keeps a variable that was unset apart from one that was set but empty, so the
    // destructor can restore either.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) m_old = old;
    setenv("XDG_CONFIG_HOME", m_dir.Path().c_str(), 1);
}

ScopedConfigHome::~ScopedConfigHome() {
    if (m_old)
        setenv("XDG_CONFIG_HOME", m_old->c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

BeepCounter::BeepCounter() {
    // The lambda captures nothing, so it converts to a plain function pointer; the counter comes
    // back through self. That pointer is raw, which is why the destructor has to remove the
    // listener.
    SetMessageBeepListener([](void* self, UINT) { ++static_cast<BeepCounter*>(self)->m_count; }, this);
}

BeepCounter::~BeepCounter() { SetMessageBeepListener(nullptr, nullptr); }

namespace {

class SerialHost : public FakeHost {
public:
    explicit SerialHost(const std::string& configHome) : m_pty(configHome, 1) {}
    HandheldClient& Peer() override { return m_pty.Handheld(); }

private:
    PtyPort m_pty;
};

class NetworkHost : public FakeHost {
public:
    NetworkHost() {
        m_listener = ListenOnLoopback(LINK_HOST_PORT);
        if (m_listener < 0)
            ADD_FAILURE() << "cannot listen on the host port: " << std::strerror(errno);
    }
    ~NetworkHost() override {
        if (m_listener >= 0) ::close(m_listener);
    }

    // Accepts lazily: with no connection held, it waits up to ten seconds for one. The reference
    // is to m_peer itself, so a later NextPeer changes what the caller sees through it.
    HandheldClient& Peer() override {
        if (!m_peer.Connected()) {
            EXPECT_TRUE(NextPeer(std::chrono::seconds(10))) << "the link never connected";
        }
        return m_peer;
    }

    bool NextPeer(std::chrono::milliseconds timeout) override {
        // poll ignores a negative descriptor, so after a failed listen this times out and returns
        // false.
        pollfd waiting{m_listener, POLLIN, 0};
        if (::poll(&waiting, 1, int(timeout.count())) != 1) return false;
        int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return false;
        m_peer = HandheldClient(fd);
        return true;
    }

    bool ConnectionWaiting() override {
        pollfd waiting{m_listener, POLLIN, 0};
        // Looks without accepting, so the connection is still there for NextPeer.
        return ::poll(&waiting, 1, 0) == 1;
    }

private:
    int m_listener = -1;
    HandheldClient m_peer{-1};
};

// Creates the key if it does not exist yet; the caller closes it.
HKEY IdentKey() {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Ident", &key, nullptr), ERROR_SUCCESS);
    return key;
}

}  // namespace

std::unique_ptr<FakeHost> MakeSerialHost(const std::string& configHome) {
    return std::make_unique<SerialHost>(configHome);
}

std::unique_ptr<FakeHost> MakeNetworkHost() { return std::make_unique<NetworkHost>(); }

std::unique_ptr<FakeHost> MakeFakeHost(int connType, const std::string& configHome) {
    // Infrared gets the serial host as well and runs over the same kind of pseudo-terminal as a
    // cable.
    return connType == CONN_NETWORK ? MakeNetworkHost() : MakeSerialHost(configHome);
}

const char* ConnTypeName(int connType) {
    switch (connType) {
    case CONN_SERIAL: return "Serial";
    case CONN_INFRARED: return "Infrared";
    default: return "Network";
    }
}

void SetDeviceName(const std::string& text) {
    HKEY key = IdentKey();
    RegSetValueExA(key, "Name", REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), DWORD(text.size() + 1));
    RegCloseKey(key);
}

void SetDeviceNameUnits(const std::vector<uint16_t>& units) {
    Bytes bytes;
    for (uint16_t unit : units) {
        // Low byte first: 0x0141 is stored as 0x41, 0x01.
        bytes.push_back(BYTE(unit & 0xFF));
        bytes.push_back(BYTE(unit >> 8));
    }
    HKEY key = IdentKey();
    RegSetValueExA(key, "Name", REG_BINARY, bytes.data(), DWORD(bytes.size()));
    RegCloseKey(key);
}

void ClearDeviceName() {
    HKEY key = IdentKey();
    RegDeleteValueA(key, "Name");
    RegCloseKey(key);
}

// An empty plugin gives the goodbye packet, whose payload starts with the zero.
Bytes HandheldConnect(const std::string& plugin, const Bytes& user, BYTE flag) {
    Bytes payload(plugin.begin(), plugin.end());
    payload.push_back(0);
    payload.insert(payload.end(), user.begin(), user.end());
    payload.push_back(0);
    payload.push_back(flag);
    return MakePacketBytes(LINK_CONNECT, payload);
}

bool WaitQueued(LinkContext& link, int count) {
    // The link itself does not wait here; WaitUntil supplies the real time the bytes need to
    // arrive.
    return WaitUntil([&] { return LinkWaitData(&link, count, LINK_WAIT_NONE) == TRUE; });
}

bool PollLink(LinkContext& link, const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return WaitUntil(
        [&] {
            DWORD length = 0;
            int command = LinkReadHeader(&link, &length, 1);
            // An unread payload would be taken for the next header.
            if (command > LINK_PING) LinkRead(&link, nullptr, int(length), 50, nullptr);
            return done();
        },
        timeout);
}

ConnectedLink::ConnectedLink() {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        ADD_FAILURE() << "socketpair: " << std::strerror(errno);
        return;
    }
    // Sets by hand the state a completed handshake would leave.
    m_link.connType = CONN_NETWORK;
    m_link.socket = pair[0];
    m_link.connected = TRUE;
    m_far = pair[1];
}

ConnectedLink::~ConnectedLink() {
    if (m_link.socket >= 0) ::close(m_link.socket);
    if (m_far >= 0) ::close(m_far);
}

std::vector<Bytes> ConnectedLink::Sent() {
    Bytes bytes;
    BYTE chunk[4096];
    // Reads until nothing is waiting and splits afterwards, since a packet may straddle two
    // chunks.
    for (ssize_t n; (n = ::recv(m_far, chunk, sizeof chunk, MSG_DONTWAIT)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    return SplitPackets(bytes);
}

bool PollReconnect(LinkContext& link, std::chrono::milliseconds timeout) {
    return WaitUntil(
        [&] {
            DWORD length = 0;
            // The read comes before the test of pendingSocket, so a repeat that is due gets
            // started at least once.
            EXPECT_EQ(LinkReadHeader(&link, &length, 0), 0);
            return link.pendingSocket < 0;
        },
        timeout);
}

// m_thread is declared last, so the descriptors are set before Run uses them.
NullModem::NullModem(int a, int b) : m_a(a), m_b(b), m_stop(::eventfd(0, EFD_CLOEXEC)), m_thread([this] { Run(); }) {}

NullModem::~NullModem() {
    uint64_t one = 1;
    // Wakes the endless poll. The thread must be joined before m_stop is closed, as it may still
    // be polling it.
    [[maybe_unused]] ssize_t n = ::write(m_stop, &one, sizeof one);
    m_thread.join();
    ::close(m_stop);
}

void NullModem::Run() {
    for (;;) {
        pollfd fds[3] = {{m_stop, POLLIN, 0}, {m_a, POLLIN, 0}, {m_b, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents) return;
        for (int i : {1, 2}) {
            if (!(fds[i].revents & POLLIN)) continue;
            BYTE chunk[4096];
            ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
            if (n <= 0) continue;
            int to = i == 1 ? m_b : m_a;
            // A write may take part of the chunk, so the rest is offered again; an error other
            // than EINTR drops what is left.
            for (ssize_t done = 0; done < n;) {
                ssize_t put = ::write(to, chunk + done, size_t(n - done));
                if (put <= 0) {
                    if (put < 0 && errno == EINTR) continue;
                    break;
                }
                done += put;
            }
        }
    }
}
