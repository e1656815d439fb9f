/*
 * Keeps slide records in a vector indexed directly by slide number, so entry 0 stays unused.
 * Ensure creates the vector and its records on demand, while Find only looks.
 */
#include "slide_cache.h"

bool SlideCache::Within(int n, int slideCount) const {
    if (n < 1 || n > slideCount) return false;
    // Made for 10 slides, the vector has 11 entries, so slide 11 is refused until Grow(11) has
    // run, even if slideCount already says 11.
    return !m_made || size_t(n) < m_records.size();
}

SlideRecord* SlideCache::Ensure(int n, int slideCount) {
    if (!Within(n, slideCount)) return nullptr;
    if (!m_made) {
        m_records.resize(size_t(slideCount) + 1);
        m_made = true;
    }
    std::unique_ptr<SlideRecord>& record = m_records[size_t(n)];
    if (!record) {
        record = std::make_unique<SlideRecord>();
        record->number = n;
    }
    return record.get();
}

SlideRecord* SlideCache::Find(int n) {
    if (n < 1 || size_t(n) >= m_records.size()) return nullptr;
    return m_records[size_t(n)].get();
}

void SlideCache::Grow(int slideCount) {
    if (m_made && size_t(slideCount) + 1 > m_records.size()) m_records.resize(size_t(slideCount) + 1);
}

void SlideCache::Remove(int n) {
    if (n >= 1 && size_t(n) < m_records.size()) m_records[size_t(n)].reset();
}

void SlideCache::Flush() {
    m_records.clear();
    m_made = false;
}
