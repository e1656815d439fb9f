#include <malloc.h>

#include "host_app.h"

int main(int argc, char** argv) {
    // Packet blocks are allocated on one thread and freed on another; without a high trim
    // threshold the heap shrinks and regrows under large packets, faulting in fresh pages each time.
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    CHostApp app(argc, argv);
    return app.Run();
}
