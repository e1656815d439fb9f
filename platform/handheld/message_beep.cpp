/*
 * Passes each beep to at most one listener, with a mutex guarding the pair of procedure and
 * context.
 */
#include "message_beep.h"

#include <mutex>

namespace {

struct Listener {
    std::mutex mutex;
    MESSAGEBEEPPROC proc = nullptr;
    void* context = nullptr;
};

Listener& TheListener() {
    static Listener listener;
    return listener;
}

}  // namespace

BOOL MessageBeep(UINT type) {
    Listener& listener = TheListener();
    std::lock_guard lock(listener.mutex);
    // The lock is held during the call, so a listener must not beep or change the listener itself.
    if (listener.proc) listener.proc(listener.context, type);
    return TRUE;
}

void SetMessageBeepListener(MESSAGEBEEPPROC proc, void* context) {
    Listener& listener = TheListener();
    std::lock_guard lock(listener.mutex);
    listener.proc = proc;
    listener.context = context;
}
