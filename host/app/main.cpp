#include <malloc.h>

#include "host_app.h"

int main(int argc, char** argv) {
    // Packet blocks are allocated on one thread and freed on another; without a high trim
    // threshold the heap shrinks and regrows under large packets, faulting in fresh pages each time.
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    // Setting the trim threshold by hand freezes the mmap threshold at 128 KiB, which would make
    // every block of a large packet a fresh mmap and munmap; blocks up to the 16 MiB payload cap
    // come from the heap instead.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    CHostApp app(argc, argv);
    return app.Run();
}
