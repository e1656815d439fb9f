// The shell: message boxes, debug output and the clock.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "runtime_internal.h"

namespace {

// Holds the process's two replaceable hooks, one answering message boxes and one receiving debug
// text, each a procedure paired with its context. Setters swap a pair under the mutex; callers
// copy the pair under the same mutex and then call it unlocked. Without a hook, boxes fall back to
// a line on standard error and a computed default button.
struct Shell {
    std::mutex mutex;
    MESSAGEBOXPROC proc = nullptr;
    void* context = nullptr;
    DEBUGOUTPUTPROC debugProc = nullptr;
    void* debugContext = nullptr;
};

Shell& TheShell() {
    // Never deleted, so calls made while static objects are being destroyed at exit still find a
    // valid mutex.
    static Shell* shell = new Shell;
    return *shell;
}

// Keeps a box on one line: "a\r\nb" becomes a, backslash, n, b. Null gives an empty string.
std::string Escaped(const char* text) {
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '\r') continue;
        if (*p == '\n') out += "\\n";
        else out += *p;
    }
    return out;
}

// Without a display the box becomes one line on standard error and takes its default answer.
int HeadlessMessageBox(void*, HWND, const char* text, const char* caption, UINT type) {
    std::string line = "MessageBox: " + Escaped(caption ? caption : "Error") + ": " + Escaped(text) + "\n";
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
    return DefaultMessageBoxButton(type);
}

}  // namespace

extern "C" {

int DefaultMessageBoxButton(UINT type) {
    // Rows follow the MB_ type values 0 to 5; shorter boxes repeat their last button. MB_YESNO |
    // MB_DEFBUTTON2 is 0x104: row 4, column 1, IDNO.
    static const int kButtons[][3] = {
        {IDOK, IDOK, IDOK},           {IDOK, IDCANCEL, IDCANCEL},  {IDABORT, IDRETRY, IDIGNORE},
        {IDYES, IDNO, IDCANCEL},      {IDYES, IDNO, IDNO},         {IDRETRY, IDCANCEL, IDCANCEL},
    };
    UINT kind = type & MB_TYPEMASK;
    if (kind >= sizeof kButtons / sizeof kButtons[0]) kind = 0;
    UINT which = (type & MB_DEFMASK) >> 8;
    // The mask admits 0 to 15, but a row has three columns.
    if (which > 2) which = 0;
    return kButtons[kind][which];
}

int HeadlessMessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
    return HeadlessMessageBox(nullptr, owner, text, caption, type);
}

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
    Shell& shell = TheShell();
    MESSAGEBOXPROC proc;
    void* context;
    {
        std::lock_guard lock(shell.mutex);
        proc = shell.proc ? shell.proc : HeadlessMessageBox;
        context = shell.context;
    }
    // Called unlocked, so the procedure may itself open a box or replace the shell without
    // deadlocking.
    return proc(context, owner, text, caption, type);
}

void SetMessageBoxShell(MESSAGEBOXPROC proc, void* context) {
    Shell& shell = TheShell();
    std::lock_guard lock(shell.mutex);
    shell.proc = proc;
    shell.context = context;
}

void OutputDebugStringA(const char* text) {
    Shell& shell = TheShell();
    DEBUGOUTPUTPROC proc;
    void* context;
    {
        std::lock_guard lock(shell.mutex);
        proc = shell.debugProc;
        context = shell.debugContext;
    }
    if (proc) {
        proc(context, text ? text : "");
    } else if (std::getenv("TAVOLIN_DEBUG")) {
        std::string line = text ? text : "";
        [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
    }
}

void SetDebugOutputSink(DEBUGOUTPUTPROC proc, void* context) {
    Shell& shell = TheShell();
    std::lock_guard lock(shell.mutex);
    // A call that already copied the old pair may still use it, so the old context must outlive
    // that call.
    shell.debugProc = proc;
    shell.debugContext = context;
}

DWORD GetTickCount(void) { return runtime_internal::Now32(); }

// Serves no messages, so sends to this thread's windows wait until it wakes.
void Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // extern "C"
