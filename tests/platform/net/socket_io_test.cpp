// The socket calls' edge cases on a real socket pair, and the error numbers users see.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "socket_io.h"

namespace {

TEST(SocketErrors, AreTheSocketLibrarysNumbersWhereOneExists) {
    struct Case {
        int error;
        int expected;
    };
    // The last pair has no socket library counterpart, so ENOENT must come back unchanged.
    const Case cases[] = {
        {EINVAL, 10022},      {ECONNREFUSED, 10061}, {EAGAIN, 10035},     {EADDRINUSE, 10048},
        {ECONNRESET, 10054},  {EPIPE, 10058},        {ETIMEDOUT, 10060},  {EMFILE, 10024},
        {EHOSTUNREACH, 10065}, {EACCES, 10013},      {ENOBUFS, 10055},    {ENOENT, ENOENT},
    };
    for (const Case& c : cases) EXPECT_EQ(WSAErrorFromErrno(c.error), c.expected) << "errno " << c.error;
}

class SocketPair : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0); }
    void TearDown() override {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
    // -1 marks an end that is not open, so TearDown skips it, also when socketpair failed.
    int fds[2] = {-1, -1};
};

TEST_F(SocketPair, SendingNowStopsAtAFullSocketAndWaitingForRoomTimesOut) {
    std::vector<char> block(64 * 1024, 'x');
    const iovec part{block.data(), block.size()};
    ssize_t put = 1;
    size_t total = 0;
    // Nobody reads fds[1], so its buffer fills and put drops to 0; the bound ends the loop if that
    // never happens.
    for (int i = 0; i < 10000 && put > 0; ++i) {
        put = SocketSendNow(fds[0], &part, 1);
        if (put > 0) total += size_t(put);
    }
    EXPECT_EQ(put, 0) << "a full socket reports no room instead of waiting";
    EXPECT_GT(total, 0u);
    // Still unread, so the wait runs out and gives 0; the 1 further down means ready.
    EXPECT_EQ(SocketWait(fds[0], true, 50), 0);
    // Room again once the peer reads.
    std::vector<char> sink(total);
    const iovec into{sink.data(), sink.size()};
    ASSERT_EQ(SocketReceiveSome(fds[1], &into, 1) > 0, true);
    EXPECT_EQ(SocketWait(fds[0], true, 1000), 1);
}

TEST_F(SocketPair, ReceivingSeesDataThenTheClose) {
    char none;
    // An empty socket gives -1, since 0 from a receive stands for the peer's close.
    EXPECT_EQ(SocketReceiveNow(fds[1], &none, 1), -1) << "nothing has come yet";
    ASSERT_TRUE(SocketSendAll(fds[0], "abc", 3));
    ::close(fds[0]);
    // Keeps TearDown from closing this number again, when it might already belong to another
    // descriptor.
    fds[0] = -1;
    // One receive fills the parts in order.
    char first[2], second[8];
    // The three bytes split as "ab" in first and "c" in second[0]; the rest of second stays unset.
    const iovec parts[2] = {{first, sizeof first}, {second, sizeof second}};
    EXPECT_EQ(SocketReceiveSome(fds[1], parts, 2), 3);
    EXPECT_EQ(std::string(first, 2) + second[0], "abc");
    EXPECT_EQ(SocketReceiveSome(fds[1], parts, 2), 0);
    // An unblocked SIGPIPE would by default end the whole test process here.
    EXPECT_FALSE(SocketSendAll(fds[1], "x", 1)) << "a closed peer fails the send, without a signal";
}

}  // namespace
