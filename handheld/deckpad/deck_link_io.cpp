/*
 * Takes payloads off the link, wanted or not, so that after a complete read the next one starts at
 * a header. SkipPayload and ReadFixedPayload both go through ReadPayload.
 */
#include "deck_link_io.h"

#include <algorithm>

PayloadRead ReadPayload(LinkContext* link, void* buffer, DWORD length, ProgressCallback progress) {
    if (length == 0) return PayloadRead::Complete;
    return LinkReadExact(link, buffer, int(length), kPayloadWait, progress) ? PayloadRead::Complete
                                                                           : PayloadRead::Short;
}

PayloadRead SkipPayload(LinkContext* link, DWORD length) {
    BYTE chunk[4096];
    while (length > 0) {
        // 10000 bytes go as 4096, 4096 and 1808.
        const DWORD part = std::min<DWORD>(length, sizeof chunk);
        if (ReadPayload(link, chunk, part) != PayloadRead::Complete) return PayloadRead::Short;
        length -= part;
    }
    return PayloadRead::Complete;
}

bool ReadFixedPayload(LinkContext* link, void* buffer, int size, DWORD length) {
    if (length < DWORD(size)) {
        SkipPayload(link, length);
        return false;
    }
    // With size 2 and length 5, two bytes are kept and three dropped.
    if (ReadPayload(link, buffer, DWORD(size)) != PayloadRead::Complete) return false;
    return SkipPayload(link, length - DWORD(size)) == PayloadRead::Complete;
}
