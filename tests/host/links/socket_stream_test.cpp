// A TCP handheld's link over real loopback sockets: it is named by the peer's address and port,
// so two handhelds of one PC are told apart, and its traffic log keeps its file name.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "host_directory.h"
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

}  // namespace
