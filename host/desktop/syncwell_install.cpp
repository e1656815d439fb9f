#include "syncwell_install.h"

#include <fcntl.h>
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

namespace {
// The line as the port holds it: its settings and its non-blocking mode. An install library
// writes as on a blocking line, so it gets one for the install; whatever it changed is undone
// on the same descriptor, which stays open for the install even when the port is closed meanwhile.
class BlockingLine {
public:
    explicit BlockingLine(int fd) : m_fd(fd) {
        m_hasSettings = ::tcgetattr(fd, &m_settings) == 0;
        m_flags = ::fcntl(fd, F_GETFL);
        if (m_flags >= 0) ::fcntl(fd, F_SETFL, m_flags & ~O_NONBLOCK);
    }
    ~BlockingLine() {
        if (m_hasSettings) ::tcsetattr(m_fd, TCSANOW, &m_settings);
        if (m_flags >= 0) ::fcntl(m_fd, F_SETFL, m_flags);
    }
    BlockingLine(const BlockingLine&) = delete;
    BlockingLine& operator=(const BlockingLine&) = delete;

private:
    const int m_fd;
    termios m_settings{};
    bool m_hasSettings = false;
    int m_flags = -1;
};
}  // namespace

bool SyncwellInstall::Install(int portDescriptor, HWND mainWindow) {
    std::lock_guard lock(m_mutex);
    if (!Load()) return false;
    BlockingLine line(portDescriptor);
    const intptr_t session = m_open(portDescriptor);
    if (session == 0) return false;
    // Each dialog is shown by the main thread while this link's thread waits.
    for (bool first = true;; first = false) {
        OpenFilesRequest request;
        request.first = first;
        SendMessage(mainWindow, WM_HOST_OPEN_FILES, reinterpret_cast<WPARAM>(&request), 0);
        if (request.files.empty()) break;
        for (const std::string& file : request.files) m_install(session, file.c_str());
    }
    m_close(session);
    return true;
}
