// Connections from the network that have not yet said who they are (a handheld's connect packet,
// a network plugin's name), in the order they were accepted. The main frame closes those that wait
// too long, and the oldest when too many wait at once, so idle connections cannot use the host up.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "runtime.h"

class PluginRecord;

class UnidentifiedConnections {
public:
    using Clock = std::chrono::steady_clock;

    // Whose connection it is: a handheld's user id, or a network plugin's record.
    struct Connection {
        uint64_t linkSerial;
        DWORD userId;          // for a handheld
        PluginRecord* plugin;  // for a network plugin; null for a handheld
        Clock::time_point acceptedAt;
    };

    void Add(const Connection& connection) { m_waiting.push_back(connection); }
    // The link has said who it is, or is gone.
    void Remove(uint64_t linkSerial);
    void Clear() { m_waiting.clear(); }
    size_t Count() const { return m_waiting.size(); }
    bool Contains(uint64_t linkSerial) const;

    // Takes out as many of the oldest as bring the count down to `limit`, oldest first.
    std::vector<Connection> TakeOldestBeyond(size_t limit);
    // Takes out those accepted at or before `cutoff`, oldest first.
    std::vector<Connection> TakeAcceptedBy(Clock::time_point cutoff);
    // When the oldest was accepted; none when nothing waits.
    std::optional<Clock::time_point> OldestAcceptedAt() const;

private:
    std::deque<Connection> m_waiting;  // oldest first
};
