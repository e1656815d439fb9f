// The shared picture cache: its bound in bytes, the least recently used going first, and what
// dropping one slide takes.
#include <gtest/gtest.h>

#include "slide_picture_cache.h"

namespace {

SlidePictureKey Key(int slide, int width = 320) { return {7, slide, 0x20, width, 240}; }
std::vector<uint8_t> Bytes(size_t size, uint8_t fill = 1) { return std::vector<uint8_t>(size, fill); }

TEST(SlidePictureCacheTest, TheBoundHoldsAndTheLeastRecentlyUsedGoFirst) {
    SlidePictureCache cache(1000);
    for (int slide = 1; slide <= 3; ++slide) cache.Put(Key(slide), Bytes(300, uint8_t(slide)));
    EXPECT_EQ(cache.Bytes(), 900u);
    ASSERT_TRUE(cache.Find(Key(1)));  // now the most recent: slide 2 is the oldest
    cache.Put(Key(4), Bytes(300));
    EXPECT_LE(cache.Bytes(), 1000u);
    EXPECT_FALSE(cache.Find(Key(2)));
    for (int slide : {1, 3, 4}) EXPECT_TRUE(cache.Find(Key(slide))) << slide;
    EXPECT_EQ(*cache.Find(Key(1)), Bytes(300, 1));

    // The same key again replaces the picture and counts once.
    cache.Put(Key(4), Bytes(100, 9));
    EXPECT_EQ(cache.Bytes(), 700u);
    EXPECT_EQ(*cache.Find(Key(4)), Bytes(100, 9));

    // One past the bound is handed back for sending but not kept, and pushes nothing out.
    const SlidePictureCache::Picture huge = cache.Put(Key(5), Bytes(1001));
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->size(), 1001u);
    EXPECT_FALSE(cache.Find(Key(5)));
    EXPECT_EQ(cache.Count(), 3u);

    // Many more: never past the bound.
    for (int i = 0; i < 50; ++i) {
        cache.Put(Key(10 + i, 100 + i), Bytes(size_t(90 + 17 * (i % 7))));
        ASSERT_LE(cache.Bytes(), 1000u) << i;
    }
    cache.Clear();
    EXPECT_EQ(cache.Bytes(), 0u);
    EXPECT_EQ(cache.Count(), 0u);
}

TEST(SlidePictureCacheTest, DroppingASlideTakesEveryFormatOfItAndNothingElse) {
    SlidePictureCache cache;
    cache.Put(Key(2, 320), Bytes(10));
    cache.Put(Key(2, 1170), Bytes(20));
    cache.Put({7, 2, 0x03, 228, 171}, Bytes(30));
    cache.Put(Key(3), Bytes(40));
    cache.Put({8, 2, 0x20, 320, 240}, Bytes(50));  // another presentation's slide 2 goes too
    cache.DropSlide(2);
    EXPECT_EQ(cache.Count(), 1u);
    EXPECT_EQ(cache.Bytes(), 40u);
    EXPECT_TRUE(cache.Find(Key(3)));
}

}  // namespace
