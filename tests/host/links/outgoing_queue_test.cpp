// What waits for a socket peer: kept in order while the peer is slow, bounded when it stops.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "outgoing_queue.h"
#include "socket_io.h"

namespace {

using Clock = std::chrono::steady_clock;

// A socket pair with a small send buffer, and the writer thread a queue asks for.
class Connection {
public:
    Connection() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        local = fds[0];
        peer = fds[1];
        int small = 16 * 1024;
        ::setsockopt(local, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    }
    // The writer is joined before the descriptors close, since it may still be sending on one of
    // them, and destroying a joinable std::thread ends the process. A queue declared after the
    // connection is destroyed before this runs, so the tests join the writer themselves while
    // their queue still exists.
    ~Connection() {
        JoinWriter();
        ::close(local);
        ::close(peer);
    }

    // Sends one piece, running the writer thread when the queue asks for one.
    OutgoingQueue::Result Send(OutgoingQueue& queue, const std::string& bytes, bool mayWait) {
        const iovec part{const_cast<char*>(bytes.data()), bytes.size()};
        OutgoingQueue::Result result = queue.Send(&part, 1, mayWait);
        if (result == OutgoingQueue::Result::StartWriter) {
            // Assigning to a std::thread that is still joinable would end the process, so the
            // previous writer is joined first.
            JoinWriter();
            writer = std::thread([&queue] { queue.Flush(); });
        }
        return result;
    }
    void JoinWriter() {
        if (writer.joinable()) writer.join();
    }

    // Everything the peer gets until the socket closes.
    std::string ReadToClose() {
        std::string all;
        char chunk[8192];
        const iovec into{chunk, sizeof chunk};
        for (ssize_t n; (n = SocketReceiveSome(peer, &into, 1)) > 0;) all.append(chunk, size_t(n));
        return all;
    }

    int local = -1, peer = -1;
    std::thread writer;
};

TEST(OutgoingQueueTest, ASlowPeerGetsEveryByteInOrderWhateverTheWriterMayDo) {
    for (bool mayWait : {false, true}) {
        SCOPED_TRACE(mayWait ? "writer may wait" : "writer never waits");
        Connection connection;
        // The pieces add up to about 1.96 million bytes, far more than the small send buffer holds
        // but well below the 64 MiB bound. The queue must therefore hold data back without ever
        // failing for its size.
        OutgoingQueue queue(connection.local, SendLimits{64 * 1024 * 1024, 5000});
        std::vector<std::string> pieces;
        std::string expected;
        for (int i = 0; i < 300; ++i) {
            pieces.push_back(std::to_string(i) + ":" + std::string(size_t(1000 + i * 37), char('a' + i % 26)));
            expected += pieces.back();
        }
        // Reading has to go on while the pieces are sent; otherwise a send that may wait would
        // block on a full socket until it timed out.
        std::thread reader([&] {
            std::string got = connection.ReadToClose();
            EXPECT_EQ(got.size(), expected.size());
            EXPECT_TRUE(got == expected) << "bytes lost or out of order";
        });
        for (const std::string& piece : pieces)
            EXPECT_NE(connection.Send(queue, piece, mayWait), OutgoingQueue::Result::Failed);
        // Only after the writer is done is the queue sure to be empty. Shutting down earlier would
        // cut off the remaining bytes, and without the shutdown the reader would never see the end
        // and its join would hang.
        connection.JoinWriter();
        EXPECT_EQ(queue.QueuedBytes(), 0u);
        ::shutdown(connection.local, SHUT_WR);
        reader.join();
    }
}

TEST(OutgoingQueueTest, APeerThatNeverReadsIsFailedOnceTheQueuePassesTheBoundAndNoWriterWaits) {
    const size_t bound = 256 * 1024;
    Connection connection;
    // With a write time-out of 60 seconds, a failure inside the 5 seconds checked below can only
    // come from the bound.
    OutgoingQueue queue(connection.local, SendLimits{bound, 60000});
    const std::string piece(10000, 'p');
    OutgoingQueue::Result result = OutgoingQueue::Result::Sent;
    const Clock::time_point start = Clock::now();
    int sent = 0;
    // The count includes the piece that failed. The bound is 262144 bytes, so at least 27 pieces
    // of 10000 must have been tried, and the limit of 1000 ends the loop if the queue never fails.
    for (; sent < 1000 && result != OutgoingQueue::Result::Failed; ++sent) {
        result = connection.Send(queue, piece, false);
        EXPECT_LE(queue.QueuedBytes(), bound);
    }
    EXPECT_EQ(result, OutgoingQueue::Result::Failed);
    EXPECT_GT(size_t(sent) * piece.size(), bound) << "failed before the bound was reached";
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << "a writer waited for the peer";
    EXPECT_EQ(queue.QueuedBytes(), 0u) << "what was queued for a failed peer is let go";
    // The peer sees what the socket held, then the end, as if the host had hung up.
    connection.ReadToClose();
    // The peer has drained the socket by now, so there would be room again; failure is final all
    // the same.
    EXPECT_EQ(connection.Send(queue, piece, false), OutgoingQueue::Result::Failed);
    connection.JoinWriter();  // before the queue goes
}

TEST(OutgoingQueueTest, APeerThatTakesNothingForTheWriteTimeOutIsFailedEvenBelowTheBound) {
    for (bool mayWait : {false, true}) {
        SCOPED_TRACE(mayWait ? "writer may wait" : "writer never waits");
        Connection connection;
        OutgoingQueue queue(connection.local, SendLimits{64 * 1024 * 1024, 200});
        const std::string big(1024 * 1024, 'b');
        const Clock::time_point start = Clock::now();
        OutgoingQueue::Result result = connection.Send(queue, big, mayWait);
        // When the writer may not wait, Send returns StartWriter at once and the 200 ms run out
        // inside Flush on the other thread. Joining it first makes Failed() and the elapsed time
        // meaningful in both cases.
        connection.JoinWriter();
        EXPECT_TRUE(queue.Failed());
        EXPECT_EQ(result, mayWait ? OutgoingQueue::Result::Failed : OutgoingQueue::Result::StartWriter);
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(200));
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    }
}

}  // namespace
