#include "heap_settings.h"

#include <malloc.h>

void UseHostHeapSettings() {
    // Without a high trim threshold the heap shrinks and regrows under large packets, faulting in
    // fresh pages each time.
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    // Setting the trim threshold by hand freezes the mmap threshold at 128 KiB, which would make
    // every block of a large packet a fresh mmap and munmap; blocks up to the 16 MiB payload cap
    // come from the heap instead.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    // Each arena reserves 64 MiB of address space, and with a thread per link the library would
    // make one for every thread up to eight per processor; two serve the host's few busy threads.
    mallopt(M_ARENA_MAX, 2);
}
