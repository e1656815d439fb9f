/*
 * Opens the link, then polls it with header reads until its connected flag is set or time runs
 * out.
 */
#include "wand_link.h"

#include <chrono>

namespace bench {

bool ConnectToWandServe(LinkContext& link, std::string& error) {
    if (!LinkOpen(&link, "WandServe", CONN_NETWORK, "127.0.0.1")) {
        error = "the link did not open";
        return false;
    }
    // A link already connected once opened skips the reads.
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10); !link.connected;) {
        DWORD length = 0;
        LinkReadHeader(&link, &length, 1);
        if (std::chrono::steady_clock::now() > deadline) {
            error = "WandServe did not accept";
            return false;
        }
    }
    return true;
}

}  // namespace bench
