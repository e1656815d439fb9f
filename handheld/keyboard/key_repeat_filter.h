// A physical key held down repeats; the handheld programs must send it once. The windows' key
// events carry an auto-repeat flag, but under X a repeat can come without it, as a release and a
// press of the same key carrying one and the same server time; a person's release and next press
// never share a time. So a release waits only until the events already received have been seen,
// and a press of its key with its time makes both a repeat.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

class KeyRepeatFilter {
public:
    enum class Pass {
        Repeat,            // nothing goes on
        Press,             // the press goes on
        ReleaseThenPress,  // the key's waiting release was real: it goes on, then the press
    };
    struct Result {
        std::optional<int> released;  // the waiting release of another key, which goes on first
        Pass pass;
    };
    // A flagged repeat, a press of a key already down, and a press with the time of its own
    // waiting release (which is dropped with it) are repeats.
    Result Press(int key, bool autoRepeat, uint64_t timeMs);
    // Returns the waiting release of another key, which goes on first. The release itself waits
    // (Waiting() turns true) until Flush; a flagged release, or one of a key not down, is dropped.
    std::optional<int> Release(int key, bool autoRepeat, uint64_t timeMs);
    bool Waiting() const { return m_waiting.has_value(); }
    // Once the events received with it have been seen: the waiting release, if any.
    std::optional<int> Flush();
    // Every key still down, the waiting release first: all are up afterwards (focus lost, closed).
    std::vector<int> ReleaseAll();

private:
    struct WaitingRelease {
        int key;
        uint64_t timeMs;
    };
    bool IsDown(int key) const;
    // The waiting release if it is another key's: it goes on now.
    std::optional<int> FlushOther(int key);

    std::vector<int> m_down;  // pressed and passed on, not released
    std::optional<WaitingRelease> m_waiting;
};
