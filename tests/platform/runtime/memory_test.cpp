#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "runtime.h"

namespace {

class GlobalBlock : public ::testing::TestWithParam<size_t> {};

TEST_P(GlobalBlock, ZeroInitSizeHandleAndFree) {
    const size_t size = GetParam();
    // Dirty a block of the same size first, so the zeroed one likely reuses its memory.
    HGLOBAL dirty = GlobalAlloc(GMEM_FIXED, size);
    ASSERT_NE(dirty, nullptr);
    std::memset(GlobalLock(dirty), 0xAB, size);
    ASSERT_EQ(GlobalFree(dirty), nullptr);

    HGLOBAL block = GlobalAlloc(GMEM_ZEROINIT, size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), size);
    auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
    ASSERT_NE(bytes, nullptr);
    EXPECT_TRUE(std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; }));
    // Packets are laid over blocks, so they must be aligned like malloc's memory.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes) % alignof(std::max_align_t), 0u);
    EXPECT_EQ(GlobalHandle(bytes), block);
    std::memset(bytes, 0x5A, size);  // all of it is ours (ASan checks the bounds)
    GlobalUnlock(block);
    EXPECT_EQ(GlobalFree(block), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Sizes, GlobalBlock, ::testing::Values(size_t{1}, size_t{17}, size_t{4096}, size_t{1} << 20));

TEST(GlobalMemory, NullBlock) {
    EXPECT_EQ(GlobalSize(nullptr), 0u);
    EXPECT_EQ(GlobalFree(nullptr), nullptr);
}

}  // namespace
