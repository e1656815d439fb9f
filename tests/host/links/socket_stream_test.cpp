// A TCP handheld's link over real loopback sockets: it is named by the peer's address and port,
// so two handhelds of one PC are told apart, and its traffic log keeps its file name; packets of
// every size come whole and in order whatever its input buffer holds, and packets relayed between
// a handheld and a network plugin come out whole wherever the stream coming in was split.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host_directory.h"
#include "packet_bytes.h"
#include "plugin_socket_stream.h"
#include "socket_stream.h"
#include "user_entry.h"

namespace {

unsigned LocalPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

TEST(SocketStream, TwoHandheldsOfOnePcAreNamedByTheirPorts) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 2), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

    TempHostDirectory logs;
    std::string names[2];
    int handhelds[2];
    std::shared_ptr<CSocketStream> links[2];
    for (int i = 0; i < 2; ++i) {
        handhelds[i] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::connect(handhelds[i], reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(accepted, 0);
        links[i] = CSocketStream::Create(accepted, nullptr, MakeUserRecord(100 + i, "u"), LogSettings{true, logs.Path()});
        ASSERT_TRUE(links[i]->Open());
        const std::string port = std::to_string(LocalPort(handhelds[i]));
        EXPECT_EQ(links[i]->GetName(), "127.0.0.1:" + port);
        EXPECT_TRUE(std::filesystem::exists(logs.Path() + "Socket127.0.0.1-" + port + ".txt")) << port;
    }
    EXPECT_NE(links[0]->GetName(), links[1]->GetName());
    for (int i = 0; i < 2; ++i) {
        links[i]->Destroy();
        ::close(handhelds[i]);
    }
    ::close(listener);
}

// Small packets around payloads below, at and above each input buffer's size: the buffer grows
// under a large payload with the next packet's bytes already in it, and the largest come
// straight into their blocks, with the next packet's start behind them.
TEST(SocketStream, PacketsOfEverySizeComeWholeAndInOrder) {
    std::vector<Bytes> sent;
    for (size_t size : {3u, 16383u, 1u, 16384u, 0u, 70000u, 5u, 262144u, 2u, 300000u, 9u, 60000u, 4u, 700000u,
                        6u, 1048576u, 7u}) {
        Bytes payload(size);
        for (size_t i = 0; i < size; ++i) payload[i] = BYTE(i * 13 + size);
        sent.push_back(MakePacketBytes(0x40, payload));
    }
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    auto link = CSocketStream::Create(fds[0], nullptr, MakeUserRecord(100, "u"), LogSettings{});
    std::thread handheld([&] {
        for (const Bytes& packet : sent)
            ASSERT_EQ(::send(fds[1], packet.data(), packet.size(), MSG_NOSIGNAL), ssize_t(packet.size()));
    });
    for (size_t i = 0; i < sent.size(); ++i) {
        DWORD user = 0;
        BYTE* packet = link->ReadPacket(user);
        ASSERT_NE(packet, nullptr) << "packet " << i;
        EXPECT_EQ(Bytes(packet, packet + PacketTotalSize(packet)), sent[i]) << "packet " << i;
        PacketFree(packet);
    }
    handheld.join();
    link->Destroy();
    ::close(fds[1]);
}

Bytes Payload(size_t size, BYTE seed) {
    Bytes payload(size);
    for (size_t i = 0; i < size; ++i) payload[i] = BYTE(i * 7 + seed);
    return payload;
}

// Waits until the link has taken in everything sent to it so far.
bool WaitUntilTaken(int linkFd) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int queued = 1;
    while (::ioctl(linkFd, FIONREAD, &queued) == 0 && queued > 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return queued == 0;
}

// What comes on `fd` until `count` bytes have or nothing more comes for 5 s.
Bytes ReceiveExactly(int fd, size_t count) {
    Bytes got(count);
    size_t done = 0;
    while (done < count) {
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, 5000) != 1) break;
        const ssize_t n = ::recv(fd, got.data() + done, count - done, 0);
        if (n <= 0) break;
        done += size_t(n);
    }
    got.resize(done);
    return got;
}

// A handheld's link relaying to a network plugin's and back, each on a socket pair, read on the
// test's thread. The stream in comes in two parts, the second sent once the link has taken in the
// first, split at and around every packet's edges and within the large payloads: a packet lies
// whole in the input buffer, partly, or not at all, its header may be cut, and the payloads of
// 16 KiB and more grow the buffer and come partly straight into their blocks.
TEST(SocketStream, RelayedPacketsComeOutWholeWhereverTheStreamInIsSplit) {
    constexpr BYTE kWire = 100;  // the user's id 100 keeps its low byte on the plugin's connection
    struct Packet {
        BYTE command;
        size_t size;
        bool escaped;
    };
    const std::vector<Packet> packets{{0x40, 5, false},    {0x41, 3, true},  {0x42, 20000, false},
                                      {0x43, 70000, false}, {0x44, 0, false}, {0x45, 30000, false},
                                      {0x46, 100, true}};
    for (bool toPlugin : {true, false}) {
        Bytes in, out;
        std::vector<size_t> splits;
        for (size_t i = 0; i < packets.size(); ++i) {
            const Packet& p = packets[i];
            const Bytes payload = Payload(p.size, BYTE(i));
            const Bytes wire = MakePacketBytes(p.command, payload, toPlugin ? -1 : kWire);
            for (long d = -3; d <= 9; ++d)
                if (long(in.size()) + d > 0) splits.push_back(size_t(long(in.size()) + d));
            if (p.size > 1000) splits.push_back(in.size() + p.size / 2);
            if (p.escaped) in.push_back(PACKET_ESCAPE_COMMAND);
            in.insert(in.end(), wire.begin(), wire.end());
            const Bytes expected = MakePacketBytes(p.command, payload, toPlugin ? kWire : -1);
            out.insert(out.end(), expected.begin(), expected.end());
        }
        for (size_t split : splits) {
            SCOPED_TRACE((toPlugin ? "to the plugin, split at " : "to the handheld, split at ") + std::to_string(split));
            int handheld[2], plugin[2];
            ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, handheld), 0);
            ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, plugin), 0);
            auto user = MakeUserRecord(100, "u");
            auto handheldLink = CSocketStream::Create(handheld[0], nullptr, user, LogSettings{});
            auto pluginLink = CPluginSocketStream::Create(plugin[0], nullptr, nullptr, LogSettings{});
            handheldLink->SetPeer(pluginLink);
            pluginLink->UserJoined(user.get(), handheldLink);
            const Bytes joined = MakePacketBytes(NP_USER_JOINED, std::string("u"), kWire);
            ASSERT_EQ(ReceiveExactly(plugin[1], joined.size()), joined);

            const int from = toPlugin ? handheld[1] : plugin[1], linkFd = toPlugin ? handheld[0] : plugin[0];
            CStream& reader = toPlugin ? static_cast<CStream&>(*handheldLink) : *pluginLink;
            std::thread readerThread([&] {
                for (size_t i = 0; i < packets.size(); ++i) reader.ProcessIncoming();
            });
            EXPECT_EQ(::send(from, in.data(), split, MSG_NOSIGNAL), ssize_t(split));
            EXPECT_TRUE(WaitUntilTaken(linkFd));
            EXPECT_EQ(::send(from, in.data() + split, in.size() - split, MSG_NOSIGNAL), ssize_t(in.size() - split));
            EXPECT_EQ(ReceiveExactly(toPlugin ? plugin[1] : handheld[1], out.size()), out);
            // Closing wakes a reader still waiting for bytes that never come.
            handheldLink->Destroy();
            pluginLink->Destroy();
            readerThread.join();
            ::close(handheld[1]);
            ::close(plugin[1]);
            if (HasFailure()) return;  // one split's report says it; the rest would wait in vain
        }
    }
}

}  // namespace
