/*
 * Keeps whole packets in order on one socket while several threads write to it. Send either
 * transmits on the calling thread or leaves copied bytes in the chunk list, and m_sending marks
 * who owns the socket between those steps. The owner transmits with the mutex released, so others
 * can queue meanwhile, and FinishTurn drains their chunks before giving the turn up. After
 * StartWriter the turn stays taken until Flush runs or the queue fails. Failure is permanent.
 */
#include "outgoing_queue.h"

#include <sys/socket.h>

#include <chrono>
#include <cstring>

#include "socket_io.h"

namespace {
size_t TotalSize(const iovec* parts, int count) {
    size_t total = 0;
    for (int i = 0; i < count; ++i) total += parts[i].iov_len;
    return total;
}

// Advances `parts` past `sent` bytes, dropping the parts that went whole.
void Consume(std::vector<iovec>& parts, size_t sent) {
    // With parts of 3 and 10 bytes and 5 sent, the first goes and the second keeps its last 8.
    // Zero-length parts reached here go too, so they cannot keep SendWaiting looping.
    size_t whole = 0;
    while (whole < parts.size() && sent >= parts[whole].iov_len) sent -= parts[whole++].iov_len;
    parts.erase(parts.begin(), parts.begin() + long(whole));
    if (!parts.empty() && sent > 0) {
        parts[0].iov_base = static_cast<char*>(parts[0].iov_base) + sent;
        parts[0].iov_len -= sent;
    }
}
}  // namespace

OutgoingQueue::Result OutgoingQueue::Send(const iovec* parts, int count, bool mayWait) {
    const size_t total = TotalSize(parts, count);
    std::unique_lock lock(m_mutex);
    if (m_failed) return Result::Failed;
    if (mayWait) {
        // The one sending now gives up its turn within the write time-out, or fails the queue.
        m_turnFree.wait(lock, [&] { return !m_sending || m_failed; });
        if (m_failed) return Result::Failed;
        m_sending = true;
        lock.unlock();
        bool sent = SendWaiting(std::vector<iovec>(parts, parts + count));
        lock.lock();
        if (!sent) {
            // Fail locks the same non-recursive mutex, so it must be released first.
            lock.unlock();
            Fail();
            return Result::Failed;
        }
        FinishTurn(lock);
        return m_failed ? Result::Failed : Result::Sent;
    }
    if (m_sending) {
        // With the default 4 MiB bound, 3 MiB queued plus a 2 MiB packet fails, while 5 MiB onto
        // an empty queue is taken.
        if (m_queuedBytes > 0 && m_queuedBytes + total > m_limits.maxQueuedBytes) {
            lock.unlock();
            Fail();
            return Result::Failed;
        }
        Append(parts, count, 0);
        return Result::Queued;
    }
    ssize_t put = SocketSendNow(m_fd, parts, count);
    if (put < 0) {
        lock.unlock();
        Fail();
        return Result::Failed;
    }
    if (size_t(put) == total) return Result::Sent;
    Append(parts, count, size_t(put));
    // Set before the lock is released, so later packets queue behind this remainder instead of
    // cutting into it.
    m_sending = true;
    return Result::StartWriter;
}

void OutgoingQueue::Append(const iovec* parts, int count, size_t skip) {
    Chunk chunk;
    chunk.reserve(TotalSize(parts, count) - skip);
    for (int i = 0; i < count; ++i) {
        const auto* bytes = static_cast<const unsigned char*>(parts[i].iov_base);
        size_t length = parts[i].iov_len;
        // A skip of 5 over parts of 3 and 10 bytes passes the whole first part and 2 bytes of the
        // second, storing 8.
        size_t from = std::min(skip, length);
        skip -= from;
        chunk.insert(chunk.end(), bytes + from, bytes + length);
    }
    m_queuedBytes += chunk.size();
    m_chunks.push_back(std::move(chunk));
}

bool OutgoingQueue::SendWaiting(std::vector<iovec> parts) {
    while (!parts.empty()) {
        ssize_t put = SocketSendNow(m_fd, parts.data(), int(parts.size()));
        if (put < 0) return false;
        if (put > 0) {
            Consume(parts, size_t(put));
            continue;
        }
        // The time-out restarts after any progress, so a slow peer that keeps taking bytes does
        // not fail.
        if (SocketWait(m_fd, true, m_limits.writeTimeoutMs) != 1) return false;
    }
    return true;
}

void OutgoingQueue::FinishTurn(std::unique_lock<std::mutex>& lock) {
    while (!m_chunks.empty() && !m_failed) {
        std::deque<Chunk> batch;
        // The batch owns the bytes while unlocked; new chunks land in the emptied list for the
        // next round.
        batch.swap(m_chunks);
        std::vector<iovec> parts;
        parts.reserve(batch.size());
        for (Chunk& chunk : batch) parts.push_back({chunk.data(), chunk.size()});
        lock.unlock();
        bool sent = SendWaiting(std::move(parts));
        lock.lock();
        // Counted until sent, so the bound covers what is on its way as well.
        for (const Chunk& chunk : batch) m_queuedBytes -= std::min(m_queuedBytes, chunk.size());
        if (!sent) {
            lock.unlock();
            Fail();
            lock.lock();
        }
    }
    // Cleared under the same lock hold that found the list empty, so no chunk is stranded without
    // a sender.
    m_sending = false;
    m_turnFree.notify_all();
}

void OutgoingQueue::Flush() {
    std::unique_lock lock(m_mutex);
    FinishTurn(lock);
}

void OutgoingQueue::Fail() {
    std::deque<Chunk> dropped;
    {
        std::lock_guard lock(m_mutex);
        if (m_failed) return;
        m_failed = true;
        dropped.swap(m_chunks);
        m_queuedBytes = 0;
    }
    // Wakes a sender waiting for room and the link's reader, which then ends the link.
    ::shutdown(m_fd, SHUT_RDWR);
    m_turnFree.notify_all();
}

bool OutgoingQueue::Failed() const {
    std::lock_guard lock(m_mutex);
    return m_failed;
}

size_t OutgoingQueue::QueuedBytes() const {
    std::lock_guard lock(m_mutex);
    return m_queuedBytes;
}
