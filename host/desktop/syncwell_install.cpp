#include "syncwell_install.h"

#include <termios.h>
#include <unistd.h>

#include "host_messages.h"


SyncwellInstall::SyncwellInstall(const std::string& hostDirectory) : m_path(hostDirectory + "Syncwell.so") {}

SyncwellInstall::~SyncwellInstall() {
    // A host closing while an install runs ends before the port's thread is out of the library:
    // the library stays until that install has closed its session and put the port back.
    std::lock_guard lock(m_mutex);
    if (m_library) FreeLibrary(m_library);
}

bool SyncwellInstall::Load() {
    if (m_tried) return m_open && m_install && m_close;
    m_tried = true;
    // Usually there is none; asking the loader for a missing file would leave its error text
    // allocated on this link thread, which ends with the link.
    if (::access(m_path.c_str(), F_OK) != 0) return false;
    m_library = LoadLibraryA(m_path.c_str());
    if (!m_library) return false;
    m_open = reinterpret_cast<OpenProc>(GetProcAddress(m_library, "SyncwellOpen"));
    m_install = reinterpret_cast<InstallProc>(GetProcAddress(m_library, "SyncwellInstall"));
    m_close = reinterpret_cast<CloseProc>(GetProcAddress(m_library, "SyncwellClose"));
    return m_open && m_install && m_close;
}

bool SyncwellInstall::Install(int portDescriptor, HWND mainWindow) {
    std::lock_guard lock(m_mutex);
    if (!Load()) return false;
    // The library may change the line's speed and modes; whatever it did is undone on the same
    // descriptor, which stays open for the install even when the port is closed meanwhile.
    termios saved{};
    const bool restore = ::tcgetattr(portDescriptor, &saved) == 0;
    const intptr_t session = m_open(portDescriptor);
    if (session == 0) {
        if (restore) ::tcsetattr(portDescriptor, TCSANOW, &saved);
        return false;
    }
    // Each dialog is shown by the main thread while this link's thread waits.
    for (bool first = true;; first = false) {
        OpenFilesRequest request;
        request.first = first;
        SendMessage(mainWindow, WM_HOST_OPEN_FILES, reinterpret_cast<WPARAM>(&request), 0);
        if (request.files.empty()) break;
        for (const std::string& file : request.files) m_install(session, file.c_str());
    }
    m_close(session);
    if (restore) ::tcsetattr(portDescriptor, TCSANOW, &saved);
    return true;
}
