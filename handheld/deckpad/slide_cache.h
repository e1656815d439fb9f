// What DeckPad has learnt of each slide shown: its text, notes and picture, by slide number.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dib.h"

struct SlideRecord {
    int number = 0;
    std::optional<std::u16string> text;
    std::optional<std::u16string> notes;
    // Shared, so a picture still painted outlives a record removed or replaced meanwhile.
    std::shared_ptr<const Dib> bitmap;
};

class SlideCache {
public:
    bool Exists() const { return m_made; }
    // Entries 1..size-1; 0 when there is no cache.
    size_t Size() const { return m_records.size(); }
    // n is at least 1 and below both the slide count + 1 and the cache's own size (when there is one).
    bool Within(int n, int slideCount) const;
    // Makes the cache (1 + slideCount entries) if there is none, and record n if it has none.
    // Null when n is not within.
    SlideRecord* Ensure(int n, int slideCount);
    // Record n, or null.
    SlideRecord* Find(int n);
    // A titles packet that shows more slides under the same presentation makes room for them.
    void Grow(int slideCount);
    void Remove(int n);
    void Flush();

private:
    bool m_made = false;
    std::vector<std::unique_ptr<SlideRecord>> m_records;
};
