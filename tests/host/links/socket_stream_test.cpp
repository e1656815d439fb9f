// A TCP handheld's link over real loopback sockets: it is named by the peer's address and port,
// so two handhelds of one PC are told apart, and its traffic log keeps its file name; packets of
// every size come whole and in order whatever its input buffer holds.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host_directory.h"
#include "packet_bytes.h"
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
// straight into their blocks.
TEST(SocketStream, PacketsOfEverySizeComeWholeAndInOrder) {
    std::vector<Bytes> sent;
    for (size_t size : {3u, 16383u, 1u, 16384u, 0u, 70000u, 5u, 262144u, 2u, 300000u, 9u, 60000u, 4u}) {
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

}  // namespace
