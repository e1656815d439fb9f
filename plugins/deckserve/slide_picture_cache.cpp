#include "slide_picture_cache.h"

SlidePictureCache::Picture SlidePictureCache::Find(const SlidePictureKey& key) {
    auto found = m_index.find(key);
    if (found == m_index.end()) return nullptr;
    m_order.splice(m_order.begin(), m_order, found->second);
    return found->second->picture;
}

SlidePictureCache::Picture SlidePictureCache::Put(const SlidePictureKey& key, std::vector<uint8_t> picture) {
    auto kept = std::make_shared<const std::vector<uint8_t>>(std::move(picture));
    if (auto old = m_index.find(key); old != m_index.end()) Erase(old->second);
    const size_t size = kept->size();
    if (size > m_mostBytes) return kept;
    while (m_bytes + size > m_mostBytes) Erase(std::prev(m_order.end()));
    m_order.push_front({key, kept});
    m_index[key] = m_order.begin();
    m_bytes += size;
    return kept;
}

void SlidePictureCache::DropSlide(int slide) {
    for (auto it = m_order.begin(); it != m_order.end();) {
        auto next = std::next(it);
        if (it->key.slide == slide) Erase(it);
        it = next;
    }
}

void SlidePictureCache::Clear() {
    m_order.clear();
    m_index.clear();
    m_bytes = 0;
}

void SlidePictureCache::Erase(std::list<Entry>::iterator it) {
    m_bytes -= it->picture->size();
    m_index.erase(it->key);
    m_order.erase(it);
}
