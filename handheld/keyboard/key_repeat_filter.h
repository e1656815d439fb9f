// A physical key held down repeats; the handheld programs must send it once. The windows' key
// events carry an auto-repeat flag, but under X some repeats come without it, as a release and a
// press of the same key at once; so a release is held back for a moment, and a press of the same
// key within that moment makes both a repeat.
#pragma once

#include <cstdint>
#include <vector>

class KeyRepeatFilter {
public:
    // A press this soon after a release of the same key (by the events' own times) is a repeat.
    static constexpr uint64_t kRepeatGapMs = 30;

    enum class Pass {
        Repeat,            // nothing goes on
        Press,             // the press goes on
        ReleaseThenPress,  // the key's held-back release was real: it goes on, then the press
    };
    // A flagged repeat, a press of a key already down, and a press right after its own held-back
    // release (which is dropped with it) are repeats.
    Pass Press(int key, bool autoRepeat, uint64_t timeMs);
    // Holds a release back; true when one was held, and Flush is due kRepeatGapMs from now.
    // A flagged release, or one of a key not down, is dropped.
    bool Release(int key, bool autoRepeat, uint64_t timeMs);
    // Once the moment has passed, with no press of their keys: the held-back releases, whose
    // keys are up now, in order.
    std::vector<int> Flush();
    // Every key still down, held-back releases first: all are up afterwards (focus lost, closed).
    std::vector<int> ReleaseAll();

private:
    struct Pending {
        int key;
        uint64_t timeMs;
    };
    bool IsDown(int key) const;

    std::vector<int> m_down;  // pressed and passed on, not released
    std::vector<Pending> m_pending;
};
