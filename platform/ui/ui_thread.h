// Work for the application's main thread, asked from any thread.
#pragma once

#include <functional>

// Runs `work` on the main thread of the application CreateUiApplication made and returns once it
// has run; at once when called on the main thread. The main thread serves it from its event loop,
// nested loops of dialogs and message boxes included, and also while it waits inside the runtime
// (for a thread to end, for a send to be answered), where sent messages are served. Once its
// event loop has ended (the application is quitting) or the application is gone, nothing more is
// run there: the call returns false at once, and work still waiting is dropped and its callers
// released, so a thread the closing main thread waits for is never stuck here. False too when
// there is no such application.
bool RunOnUiThread(const std::function<void()>& work);
