/*
 * Runs one callable on a detached thread with a fixed stack size. The callable is moved to the
 * heap and belongs to the new thread once that exists.
 */
#include "link_thread.h"

#include <cerrno>
#include <memory>
#include <system_error>

#include "runtime.h"

namespace {
DWORD RunBody(void* body) {
    std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(body));
    (*owned)();
    return 0;
}
}  // namespace

void StartLinkThread(std::function<void()> body) {
    auto* owned = new std::function<void()>(std::move(body));
    HANDLE thread = CreateThreadWithStack(&RunBody, owned, kLinkThreadStackSize, 0, nullptr);
    if (!thread) {
        // No thread took the body over, so it is still freed here.
        delete owned;
        throw std::system_error(EAGAIN, std::generic_category(), "no thread for a link");
    }
    CloseHandle(thread);
}
