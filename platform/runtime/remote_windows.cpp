#include "remote_windows.h"

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace remote_windows {
namespace {

constexpr uintptr_t kRemoteBit = uintptr_t(1) << 63;
constexpr int kLocalBits = 24;

struct Request {
    uint64_t handle;  // the window's handle in its own process
    uint32_t message;
    uint32_t wantReply;
    uint64_t wParam;
    int64_t lParam;
};

std::string Directory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string dir = runtime && *runtime ? std::string(runtime) + "/tavolin"
                                          : "/tmp/tavolin-" + std::to_string(::getuid());
    ::mkdir(dir.c_str(), 0700);
    return dir;
}

std::string SocketPath(const std::string& dir, pid_t pid) { return dir + "/" + std::to_string(pid) + ".sock"; }

std::string WindowFile(const std::string& dir, pid_t pid, uintptr_t handle) {
    return dir + "/" + std::to_string(pid) + "-" + std::to_string(handle) + ".window";
}

HWND MakeRemote(pid_t pid, uintptr_t handle) {
    return reinterpret_cast<HWND>(kRemoteBit | uintptr_t(pid) << kLocalBits | handle);
}

pid_t PidOf(HWND window) {
    return pid_t((reinterpret_cast<uintptr_t>(window) & ~kRemoteBit) >> kLocalBits);
}

uintptr_t LocalOf(HWND window) { return reinterpret_cast<uintptr_t>(window) & ((uintptr_t(1) << kLocalBits) - 1); }

bool Alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

int Connect(pid_t pid) {
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = SocketPath(Directory(), pid);
    if (path.size() >= sizeof address.sun_path) {
        ::close(fd);
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void Answer(int fd, Request request) {
    HWND window = reinterpret_cast<HWND>(uintptr_t(request.handle));
    int64_t result = SendMessage(window, request.message, WPARAM(request.wParam), LPARAM(request.lParam));
    ::send(fd, &result, sizeof result, MSG_NOSIGNAL);
    ::close(fd);
}

// Posts are queued here, in the order their senders connected; a send waits for the window's
// thread, so it is answered on a thread of its own.
void Serve(int fd) {
    timeval limit{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    Request request{};
    if (::recv(fd, &request, sizeof request, 0) != ssize_t(sizeof request)) {
        ::close(fd);
    } else if (request.wantReply) {
        std::thread(Answer, fd, request).detach();
    } else {
        PostMessage(reinterpret_cast<HWND>(uintptr_t(request.handle)), request.message, WPARAM(request.wParam),
                    LPARAM(request.lParam));
        ::close(fd);
    }
}

class Endpoint {
public:
    static Endpoint& Get() {
        static Endpoint* endpoint = new Endpoint;  // serves until the process ends
        return *endpoint;
    }

    void Publish(uintptr_t handle, const std::string& className, const std::string& title) {
        std::lock_guard lock(m_mutex);
        if (!StartLocked()) return;
        const std::string file = WindowFile(m_dir, ::getpid(), handle);
        const std::string temporary = file + ".tmp";
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out << className << '\n' << title << '\n';
        }
        ::rename(temporary.c_str(), file.c_str());
        m_published.insert(handle);
    }

    void Unpublish(uintptr_t handle) {
        std::lock_guard lock(m_mutex);
        if (m_published.erase(handle)) ::unlink(WindowFile(m_dir, ::getpid(), handle).c_str());
    }

private:
    bool StartLocked() {
        if (m_listener >= 0) return true;
        m_dir = Directory();
        m_listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = SocketPath(m_dir, ::getpid());
        if (m_listener < 0 || path.size() >= sizeof address.sun_path) return Fail();
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ::unlink(path.c_str());  // left by an earlier process with this id
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 16) != 0)
            return Fail();
        std::thread([fd = m_listener] {
            BlockTerminationSignals();  // and so the answering threads it starts
            for (;;) {
                int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) Serve(client);
                else if (errno != EINTR && errno != ECONNABORTED) return;
            }
        }).detach();
        std::atexit([] { Get().RemoveFiles(); });
        return true;
    }

    bool Fail() {
        if (m_listener >= 0) ::close(m_listener);
        m_listener = -1;
        return false;
    }

    void RemoveFiles() {
        std::lock_guard lock(m_mutex);
        for (uintptr_t handle : m_published) ::unlink(WindowFile(m_dir, ::getpid(), handle).c_str());
        m_published.clear();
        ::unlink(SocketPath(m_dir, ::getpid()).c_str());
    }

    std::mutex m_mutex;
    int m_listener = -1;
    std::string m_dir;
    std::set<uintptr_t> m_published;
};

bool ReadWindowFile(const std::string& path, std::string& className, std::string& title) {
    std::ifstream in(path, std::ios::binary);
    return bool(std::getline(in, className)) && bool(std::getline(in, title));
}

}  // namespace

bool IsRemote(HWND window) { return (reinterpret_cast<uintptr_t>(window) & kRemoteBit) != 0; }

void Publish(uintptr_t handle, const std::string& className, const std::string& title) {
    if (handle >= (uintptr_t(1) << kLocalBits)) return;
    Endpoint::Get().Publish(handle, className, title);
}

void Unpublish(uintptr_t handle) { Endpoint::Get().Unpublish(handle); }

HWND Find(const char* className, const char* windowName) {
    const std::string dir = Directory();
    DIR* listing = ::opendir(dir.c_str());
    if (!listing) return nullptr;
    HWND found = nullptr;
    const pid_t self = ::getpid();
    while (dirent* entry = ::readdir(listing)) {
        unsigned long pid = 0, handle = 0;
        char tail[16] = {0};
        if (std::sscanf(entry->d_name, "%lu-%lu.%15s", &pid, &handle, tail) != 3 || std::strcmp(tail, "window") != 0)
            continue;
        if (pid_t(pid) == self) continue;
        const std::string path = dir + "/" + entry->d_name;
        if (!Alive(pid_t(pid))) {
            ::unlink(path.c_str());  // its process ended without cleaning up
            continue;
        }
        std::string cls, title;
        if (!ReadWindowFile(path, cls, title)) continue;
        if (className && cls != className) continue;
        if (windowName && title != windowName) continue;
        found = MakeRemote(pid_t(pid), handle);
        break;
    }
    ::closedir(listing);
    return found;
}

bool Exists(HWND window) {
    if (!IsRemote(window) || !Alive(PidOf(window))) return false;
    return ::access(WindowFile(Directory(), PidOf(window), LocalOf(window)).c_str(), F_OK) == 0;
}

DWORD ProcessOf(HWND window) { return IsRemote(window) ? DWORD(PidOf(window)) : 0; }

namespace {
bool Deliver(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool wantReply, int64_t* result) {
    int fd = Connect(PidOf(window));
    if (fd < 0) return false;
    Request request{LocalOf(window), message, wantReply ? 1u : 0u, uint64_t(wParam), int64_t(lParam)};
    bool ok = ::send(fd, &request, sizeof request, MSG_NOSIGNAL) == ssize_t(sizeof request);
    if (ok && wantReply) ok = ::recv(fd, result, sizeof *result, 0) == ssize_t(sizeof *result);
    ::close(fd);
    return ok;
}
}  // namespace

BOOL Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Deliver(window, message, wParam, lParam, false, nullptr) ? TRUE : FALSE;
}

LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    int64_t result = 0;
    return Deliver(window, message, wParam, lParam, true, &result) ? LRESULT(result) : 0;
}

}  // namespace remote_windows
