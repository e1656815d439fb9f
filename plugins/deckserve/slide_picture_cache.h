// SlidePictureCache: finished slide pictures (the bytes after the slide number of SHOW_IMAGE),
// shared by every user of the plugin, so that users asking for the same slide at the same size
// and format make one render between them. The least recently used go first once the pictures
// together would pass the bound.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <vector>

struct SlidePictureKey {
    uint64_t presentation = 0;  // the presentation's identity
    int slide = 0;
    uint8_t format = 0;  // as SlideEncoder::FormatByte gives it
    int width = 0, height = 0;
    friend auto operator<=>(const SlidePictureKey&, const SlidePictureKey&) = default;
};

class SlidePictureCache {
public:
    using Picture = std::shared_ptr<const std::vector<uint8_t>>;
    // About a hundred JPEGs of a phone's whole screen (a few hundred KB each), or eight of the
    // largest 256-colour pictures (4 MB each): decks' worth for several phones at once, while the
    // host stays small.
    static constexpr size_t kMostBytes = 32u << 20;

    explicit SlidePictureCache(size_t mostBytes = kMostBytes) : m_mostBytes(mostBytes) {}

    // Null when not held; a picture found counts as the most recently used.
    Picture Find(const SlidePictureKey& key);
    // Keeps the picture, dropping the least recently used to stay within the bound; one larger
    // than the bound itself is not kept. Returns it either way, for sending.
    Picture Put(const SlidePictureKey& key, std::vector<uint8_t> picture);
    // Every size and format of one slide.
    void DropSlide(int slide);
    void Clear();

    size_t Bytes() const { return m_bytes; }
    size_t Count() const { return m_order.size(); }

private:
    struct Entry {
        SlidePictureKey key;
        Picture picture;
    };
    void Erase(std::list<Entry>::iterator it);

    size_t m_mostBytes;
    size_t m_bytes = 0;
    std::list<Entry> m_order;  // most recently used first
    std::map<SlidePictureKey, std::list<Entry>::iterator> m_index;
};
