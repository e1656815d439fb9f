/*
 * Tells real key presses from repeats by keeping two lists: keys passed on as down, and releases
 * held back. A key with a held-back release stays in `m_down` until Flush, which relies on finding
 * it there.
 */
#include "key_repeat_filter.h"

#include <algorithm>

bool KeyRepeatFilter::IsDown(int key) const { return std::find(m_down.begin(), m_down.end(), key) != m_down.end(); }

KeyRepeatFilter::Pass KeyRepeatFilter::Press(int key, bool autoRepeat, uint64_t timeMs) {
    if (autoRepeat) return Pass::Repeat;
    auto pending = std::find_if(m_pending.begin(), m_pending.end(), [&](const Pending& p) { return p.key == key; });
    // The order test comes first because the unsigned subtraction would wrap. After a release at
    // 1000, a press at 1030 is a repeat and one at 1031 is not.
    if (pending != m_pending.end()) {
        // Times from a clock that went back, or events without times, count as at once.
        const bool repeat = timeMs < pending->timeMs || timeMs - pending->timeMs <= kRepeatGapMs;
        m_pending.erase(pending);
        // The key stays down either way.
        return repeat ? Pass::Repeat : Pass::ReleaseThenPress;
    }
    if (IsDown(key)) return Pass::Repeat;
    m_down.push_back(key);
    return Pass::Press;
}

bool KeyRepeatFilter::Release(int key, bool autoRepeat, uint64_t timeMs) {
    if (autoRepeat || !IsDown(key)) return false;
    // A second release is dropped, so a key has at most one pending entry.
    for (const Pending& p : m_pending) {
        if (p.key == key) return false;
    }
    m_pending.push_back({key, timeMs});
    return true;
}

std::vector<int> KeyRepeatFilter::Flush() {
    std::vector<int> released;
    for (const Pending& p : m_pending) {
        released.push_back(p.key);
        m_down.erase(std::find(m_down.begin(), m_down.end(), p.key));
    }
    m_pending.clear();
    return released;
}

std::vector<int> KeyRepeatFilter::ReleaseAll() {
    std::vector<int> released = Flush();
    released.insert(released.end(), m_down.begin(), m_down.end());
    m_down.clear();
    return released;
}
