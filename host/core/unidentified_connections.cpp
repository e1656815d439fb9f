/*
 * Keeps the longest-waiting connection at the front of a queue, so taking by count or by age looks
 * only at that end; this relies on callers adding in order of acceptance.
 */
#include "unidentified_connections.h"

#include <algorithm>

void UnidentifiedConnections::Remove(uint64_t linkSerial) {
    std::erase_if(m_waiting, [&](const Connection& c) { return c.linkSerial == linkSerial; });
}

bool UnidentifiedConnections::Contains(uint64_t linkSerial) const {
    return std::any_of(m_waiting.begin(), m_waiting.end(), [&](const Connection& c) { return c.linkSerial == linkSerial; });
}

std::vector<UnidentifiedConnections::Connection> UnidentifiedConnections::TakeOldestBeyond(size_t limit) {
    std::vector<Connection> taken;
    // With five waiting and a limit of 2, the three oldest leave; at or below the limit none does.
    while (m_waiting.size() > limit) {
        taken.push_back(m_waiting.front());
        m_waiting.pop_front();
    }
    return taken;
}

std::vector<UnidentifiedConnections::Connection> UnidentifiedConnections::TakeAcceptedBy(Clock::time_point cutoff) {
    std::vector<Connection> taken;
    // Stops at the first one accepted after the cutoff, as those behind it are younger.
    while (!m_waiting.empty() && m_waiting.front().acceptedAt <= cutoff) {
        taken.push_back(m_waiting.front());
        m_waiting.pop_front();
    }
    return taken;
}

std::optional<UnidentifiedConnections::Clock::time_point> UnidentifiedConnections::OldestAcceptedAt() const {
    if (m_waiting.empty()) return std::nullopt;
    return m_waiting.front().acceptedAt;
}
