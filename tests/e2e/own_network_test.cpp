// The tests on the host's fixed ports run in a network namespace of their own: a program that
// holds 4343 and 4242 out here does not fail them.
#include <gtest/gtest.h>
#include <unistd.h>

#include "child_process.h"
#include "handheld_client.h"
#include "loopback_listener.h"

namespace {

// Listens on 127.0.0.1:`port` here, or finds it taken already: either way the port is held.
class PortHolder {
public:
    explicit PortHolder(uint16_t port) : m_fd(ListenOnLoopback(port)) {}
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
