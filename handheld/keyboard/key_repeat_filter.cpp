#include "key_repeat_filter.h"

#include <algorithm>

bool KeyRepeatFilter::IsDown(int key) const { return std::find(m_down.begin(), m_down.end(), key) != m_down.end(); }

std::optional<int> KeyRepeatFilter::Flush() {
    if (!m_waiting) return std::nullopt;
    const int key = m_waiting->key;
    m_waiting.reset();
    m_down.erase(std::find(m_down.begin(), m_down.end(), key));
    return key;
}

// A repeat pair is a release and a press of one key with nothing between them, so any other
// key's event settles the release waiting.
std::optional<int> KeyRepeatFilter::FlushOther(int key) {
    if (m_waiting && m_waiting->key != key) return Flush();
    return std::nullopt;
}

KeyRepeatFilter::Result KeyRepeatFilter::Press(int key, bool autoRepeat, uint64_t timeMs) {
    Result result{FlushOther(key), Pass::Repeat};
    if (autoRepeat) return result;
    if (m_waiting) {
        const bool repeat = m_waiting->timeMs == timeMs;
        m_waiting.reset();
        // The key stays down either way.
        if (!repeat) result.pass = Pass::ReleaseThenPress;
        return result;
    }
    if (IsDown(key)) return result;
    m_down.push_back(key);
    result.pass = Pass::Press;
    return result;
}

std::optional<int> KeyRepeatFilter::Release(int key, bool autoRepeat, uint64_t timeMs) {
    std::optional<int> released = FlushOther(key);
    if (!autoRepeat && IsDown(key) && !m_waiting) m_waiting = WaitingRelease{key, timeMs};
    return released;
}

std::vector<int> KeyRepeatFilter::ReleaseAll() {
    std::vector<int> released;
    if (std::optional<int> key = Flush()) released.push_back(*key);
    released.insert(released.end(), m_down.begin(), m_down.end());
    m_down.clear();
    return released;
}
