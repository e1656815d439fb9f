// What a socket link has still to send, bounded by bytes, so that no thread waits on a peer that
// has stopped reading unless it may.
//
// One sender at a time owns the socket. A writer that may wait (a thread reading another peer,
// where waiting is that peer's back-pressure) sends its packet itself, waiting for room; every
// other writer (the main thread, reply threads) sends what the socket takes at once and leaves
// the rest here for the link's writer thread. A packet that finds the queue empty is always
// taken, so one packet up to the payload cap still goes through; one that would pass the bound,
// or a peer that takes nothing for the write time-out, fails the queue: the socket is shut down
// and the link ends as if the peer had disconnected.
#pragma once

#include <sys/uio.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

struct SendLimits {
    size_t maxQueuedBytes = 4 * 1024 * 1024;
    int writeTimeoutMs = 30000;  // as for COM ports
};

class OutgoingQueue {
public:
    OutgoingQueue(int fd, SendLimits limits) : m_fd(fd), m_limits(limits) {}

    enum class Result { Sent, Queued, StartWriter, Failed };
    // Sends or keeps the bytes of `parts`. StartWriter: the caller must run Flush on a thread of
    // its own (or call Fail if it cannot).
    Result Send(const iovec* parts, int count, bool mayWait);
    // The writer thread's work: sends what is queued, waiting for room, until nothing is left.
    void Flush();
    // Drops what is queued, shuts the socket down and wakes every waiting writer. Idempotent.
    void Fail();
    bool Failed() const;
    size_t QueuedBytes() const;

private:
    using Chunk = std::vector<unsigned char>;
    void Append(const iovec* parts, int count, size_t skip);
    // Sends everything in `parts`, waiting for room; false when the peer took nothing for the
    // write time-out or the socket failed.
    bool SendWaiting(std::vector<iovec> parts);
    // The sender's turn with the lock held: sends what others queued meanwhile, then hands on.
    void FinishTurn(std::unique_lock<std::mutex>& lock);

    const int m_fd;
    const SendLimits m_limits;
    mutable std::mutex m_mutex;
    std::condition_variable m_turnFree;
    std::deque<Chunk> m_chunks;
    size_t m_queuedBytes = 0;
    bool m_sending = false;  // a sender owns the socket
    bool m_failed = false;
};
