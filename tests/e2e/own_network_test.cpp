// The tests on the host's fixed ports run in a network namespace of their own: a program that
// holds 4343 and 4242 out here does not fail them.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "child_process.h"
#include "handheld_client.h"

namespace {

// Listens on 127.0.0.1:`port` here, or finds it taken already: either way the port is held.
class PortHolder {
public:
    explicit PortHolder(unsigned port) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_fd, 8) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~PortHolder() {
        if (m_fd >= 0) ::close(m_fd);
    }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

private:
    int m_fd;
};

TEST(OwnNetwork, HostTestsPassWhileBothPortsAreHeldOutside) {
    PortHolder handhelds(4343), plugins(4242);
    ASSERT_TRUE(HandheldClient::Tcp(4343).Connected());
    ASSERT_TRUE(HandheldClient::Tcp(4242).Connected());

    // Handhelds and a network plugin through a real host, on both ports.
    ChildProcess test(TAVOLIN_OWN_NETWORK, {TAVOLIN_HOST_NETWORK_TEST,
                      "--gtest_filter=*PingIsAnswered*:*NetworkPluginAnnouncesItself*"}, {});
    EXPECT_EQ(test.WaitForExit(std::chrono::seconds(60)), 0) << test.Errors();
}

}  // namespace
