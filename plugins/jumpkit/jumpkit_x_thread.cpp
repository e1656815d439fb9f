#include "jumpkit_x_thread.h"

#include <strings.h>

#include <cstring>

namespace {

const char* FileNamePart(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

}  // namespace

BOOL CJumpkitXThread::InitInstance() {
    m_commandSources.push_back(std::make_unique<RuntimeCommandSource>(GetCurrentThreadId()));
    // A first attempt whose result is not needed: the thread starts without a display too, and
    // later calls try again.
    Desktop();
    return CJumpkitThread::InitInstance();
}

int CJumpkitXThread::ExitInstance() {
    // The base class ends the recording through m_commandSources, so it must run before the
    // sources are cleared.
    int result = CJumpkitThread::ExitInstance();
    CloseDesktop();
    m_commandSources.clear();
    return result;
}

XWindows* CJumpkitXThread::Desktop() {
    if (m_desktop || m_windows == XDesktopWindows::Unseen) return m_desktop.get();
    m_desktop = XWindows::Open(nullptr);
    if (!m_desktop) return nullptr;
    // Served from the thread's own loop, so a lost server is noticed between packets.
    WatchReadable(m_desktop->Descriptor(), [this] {
        if (!m_desktop->Serve()) CloseDesktop();
    });
    return m_desktop.get();
}

void CJumpkitXThread::CloseDesktop() {
    if (!m_desktop) return;
    // The watch ends before the reset, since the descriptor comes from m_desktop and the watch's
    // callback uses it.
    StopWatching(m_desktop->Descriptor());
    m_desktop.reset();
}

const char* CJumpkitXThread::GetWindowAppPath(XWindowId window) {
    XWindows* desktop = Desktop();
    // Kept in a member so that the returned pointer outlives this call; the next call overwrites
    // it.
    m_path = desktop ? ProgramPathOfProcess(desktop->OwnerProcess(window)) : std::string();
    return m_path.c_str();
}

// A full path match returns at once, while the first match by file name is only remembered. Asked
// for /usr/bin/foo, a window of /opt/Foo is the answer only if no later window belongs to
// /usr/bin/foo.
XWindowId CJumpkitXThread::FindAppWindow(const char* path) {
    XWindows* desktop = Desktop();
    if (!desktop) return 0;
    XWindowId nameMatch = 0;
    for (XWindowId window : desktop->ManagedWindows()) {
        // X unmaps a minimised window, so it still counts; only withdrawn ones and the desktop's
        // own do not.
        if (desktop->State(window) == XWindowState::Withdrawn || desktop->IsDesktopOrDock(window)) continue;
        const std::string program = ProgramPathOfProcess(desktop->OwnerProcess(window));
        if (program.empty()) continue;
        if (strcasecmp(program.c_str(), path) == 0) return window;
        if (!nameMatch && strcasecmp(FileNamePart(program.c_str()), FileNamePart(path)) == 0) nameMatch = window;
    }
    return nameMatch;
}

XWindowId CJumpkitXThread::ForegroundWindow() {
    XWindows* desktop = Desktop();
    return desktop ? desktop->FrontWindow() : 0;
}

void CJumpkitXThread::BringToFront(XWindowId window) {
    if (XWindows* desktop = Desktop()) desktop->Activate(window);
}

void CJumpkitXThread::PostCommand(XWindowId window, DWORD command) {
    // The first source that serves the program takes it; for a program none serves, nothing.
    XWindows* desktop = Desktop();
    const pid_t owner = desktop ? desktop->OwnerProcess(window) : 0;
    if (owner <= 0) return;
    for (auto& source : m_commandSources) {
        if (source->Replay(owner, command)) return;
    }
}

void CJumpkitXThread::StartRecording() {
    for (auto& source : m_commandSources) source->StartRecording();
}

void CJumpkitXThread::StopRecording() {
    for (auto& source : m_commandSources) source->StopRecording();
}
