/*
 * Keeps the two directions of a link in memory, both guarded by one mutex. Feed appends to
 * m_input, which Read drains; Write appends to m_output, which stays until ClearWritten and is
 * what the packet queries examine. Write also wakes threads blocked in WaitForPackets.
 */
#include "test_link.h"

#include <algorithm>

std::shared_ptr<UserRecord> Unowned(UserRecord* user) {
    // The empty deleter leaves the record alone when the last shared pointer goes; null stays a
    // null pointer.
    return user ? std::shared_ptr<UserRecord>(user, [](UserRecord*) {}) : nullptr;
}

std::shared_ptr<TestLink> TestLink::Create(UserRecord* user, HWND mainWindow, LogSettings log) {
    return Create(Unowned(user), mainWindow, std::move(log));
}

std::shared_ptr<TestLink> TestLink::Create(std::shared_ptr<UserRecord> user, HWND mainWindow, LogSettings log) {
    return std::shared_ptr<TestLink>(new TestLink(mainWindow, std::move(user), std::move(log)));
}

void TestLink::Feed(const Bytes& bytes) {
    std::lock_guard lock(m_mutex);
    m_input.insert(m_input.end(), bytes.begin(), bytes.end());
}

size_t TestLink::Pending() const {
    std::lock_guard lock(m_mutex);
    return m_input.size();
}

Bytes TestLink::Written() const {
    std::lock_guard lock(m_mutex);
    return m_output;
}

void TestLink::ClearWritten() {
    std::lock_guard lock(m_mutex);
    m_output.clear();
}

std::vector<Bytes> TestLink::WrittenPackets() const { return SplitPackets(Written()); }

bool TestLink::WaitForPackets(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    // The whole output is split again at each wake-up, so packets written before the call count,
    // while those removed by ClearWritten do not.
    return m_written.wait_for(lock, timeout, [&] { return SplitPackets(m_output).size() >= count; });
}

int TestLink::Read(BYTE* buffer, int count) {
    std::lock_guard lock(m_mutex);
    // Takes what is there without waiting: with 3 bytes queued and a count of 10 it returns 3, and
    // with none it returns 0.
    int n = std::min<int>(count, static_cast<int>(m_input.size()));
    std::copy_n(m_input.begin(), n, buffer);
    m_input.erase(m_input.begin(), m_input.begin() + n);
    return n;
}

int TestLink::Write(const BYTE* buffer, int count) {
    std::lock_guard lock(m_mutex);
    m_output.insert(m_output.end(), buffer, buffer + count);
    m_written.notify_all();
    return count;
}
