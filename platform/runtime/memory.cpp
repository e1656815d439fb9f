// Global memory blocks: a header in front of each block lets a freed or foreign block be told apart.
#include <cstdint>
#include <cstdlib>

#include "runtime.h"

namespace {

constexpr uint64_t kBlockAlive = 0x54415642'4C4F434Bull;
constexpr uint64_t kBlockFreed = 0x46524545'44424C4Bull;
// The alignment rounds the header up to a multiple of 16 bytes, so the caller's pointer just past
// it stays as well aligned as malloc's own.
struct alignas(16) BlockHeader {
    size_t size;
    uint64_t magic;
};

BlockHeader* HeaderOf(HGLOBAL block) {
    return reinterpret_cast<BlockHeader*>(static_cast<char*>(block) - sizeof(BlockHeader));
}

}  // namespace

extern "C" {

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
    // Without this the sum below could wrap round and yield a block far smaller than asked for.
    if (bytes > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    void* base = (flags & GMEM_ZEROINIT) ? std::calloc(1, sizeof(BlockHeader) + bytes)
                                         : std::malloc(sizeof(BlockHeader) + bytes);
    if (!base) return nullptr;
    auto* header = static_cast<BlockHeader*>(base);
    header->size = bytes;
    header->magic = kBlockAlive;
    return reinterpret_cast<char*>(base) + sizeof(BlockHeader);
}

// A block does not move, so its handle is its address, and no lock count is kept for GlobalUnlock
// to lower.
void* GlobalLock(HGLOBAL block) { return block; }

BOOL GlobalUnlock(HGLOBAL) { return FALSE; }

HGLOBAL GlobalHandle(const void* address) { return const_cast<void*>(address); }

size_t GlobalSize(HGLOBAL block) {
    if (!block || HeaderOf(block)->magic != kBlockAlive) return 0;
    return HeaderOf(block)->size;
}

// Null means freed or nothing to free; a block whose header lacks the live mark is handed back as
// it is.
HGLOBAL GlobalFree(HGLOBAL block) {
    if (!block) return nullptr;
    BlockHeader* header = HeaderOf(block);
    if (header->magic != kBlockAlive) return block;
    header->magic = kBlockFreed;
    std::free(header);
    return nullptr;
}

}  // extern "C"
