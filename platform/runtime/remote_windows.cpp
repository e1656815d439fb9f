/*
 * Lets processes of one user find and message each other's windows through a directory of small
 * files and Unix sockets. The first published window opens this process's socket and starts the
 * accepting thread; each published window gets a description file that other processes read to
 * search or query it. A remote handle packs a process id and a local handle into one value. Post
 * and Send take it apart, connect to that process and write a Request, which Serve there either
 * posts at once or hands to Answer, whose Reply goes back on the same connection. The published
 * map and the listener are guarded by the endpoint's mutex, while between processes only the files
 * and sockets are shared.
 */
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
#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace remote_windows {
namespace {

// The top bit marks a remote handle. Local handles count up from 1, so they do not reach it.
constexpr uintptr_t kRemoteBit = uintptr_t(1) << 63;
// The low 24 bits hold the local handle and the process id sits above them. Process 5 with window
// 3 gives the remote bit plus 5 * 16777216 + 3 = 83886083.
constexpr int kLocalBits = 24;

// Travels as raw bytes in one record, so both processes must agree on this layout. The fields fill
// 48 bytes exactly; `unused` takes the place of padding that would otherwise go out uninitialised.
struct Request {
    uint64_t handle;  // the window's handle in its own process
    uint32_t message;
    // 0 for a post, 1 for a send; Serve picks its path by it.
    uint32_t wantReply;
    uint64_t wParam;
    int64_t lParam;     // with a WM_COPYDATA's data: its dwData
    uint32_t timeoutMs;  // INFINITE: the asker waits as long as it takes
    uint32_t hasData;    // a WM_COPYDATA's cbData bytes follow, in records of at most kChunk
    // May be 0 while hasData is 1: the sender passed a COPYDATASTRUCT that was empty or had no
    // pointer.
    uint32_t dataBytes;
    uint32_t unused = 0;
};

// Sent as raw bytes like Request, 16 in all; the asker takes a record of any other length as no
// answer.
struct Reply {
    int64_t result;
    uint32_t answered;  // 0: the window's thread gave up on it or ended first
    uint32_t unused = 0;
};

// A sequenced-packet socket keeps record boundaries and drops what does not fit the reader's
// buffer, so sender and receiver must cut at the same size. 150000 bytes travel as 65536, 65536
// and 18928.
constexpr size_t kChunk = 64 * 1024;
// What one WM_COPYDATA may carry; a larger one is refused rather than exhausting the receiver.
constexpr uint32_t kMaxData = 64u << 20;

// An empty XDG_RUNTIME_DIR counts as unset. The directory is made on each call; once it exists
// mkdir simply fails, and that result is ignored.
std::string Directory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string dir = runtime && *runtime ? std::string(runtime) + "/tavolin"
                                          : "/tmp/tavolin-" + std::to_string(::getuid());
    ::mkdir(dir.c_str(), 0700);
    return dir;
}

std::string SocketPath(const std::string& dir, pid_t pid) { return dir + "/" + std::to_string(pid) + ".sock"; }

// Find and EachLiveFile parse this name back, so its form and their sscanf pattern must change
// together.
std::string WindowFile(const std::string& dir, pid_t pid, uintptr_t handle) {
    return dir + "/" + std::to_string(pid) + "-" + std::to_string(handle) + ".window";
}

// The handle is merged in without a mask, so it must be below 2^24 or it would alter the process
// id.
HWND MakeRemote(pid_t pid, uintptr_t handle) {
    return reinterpret_cast<HWND>(kRemoteBit | uintptr_t(pid) << kLocalBits | handle);
}

pid_t PidOf(HWND window) {
    return pid_t((reinterpret_cast<uintptr_t>(window) & ~kRemoteBit) >> kLocalBits);
}

uintptr_t LocalOf(HWND window) { return reinterpret_cast<uintptr_t>(window) & ((uintptr_t(1) << kLocalBits) - 1); }

// Signal 0 delivers nothing and only tests for the process; EPERM means that it exists but may not
// be signalled. An id that the system has reused also counts as alive.
bool Alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

bool Connect(int fd, pid_t pid) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = SocketPath(Directory(), pid);
    // The path must leave room for its NUL, which the copy below includes.
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// Reads exactly `size` bytes, record by record. The limit is checked before anything is allocated,
// and a size of 0 succeeds without a read. A closed connection or a second of silence, the limit
// Serve sets, ends it with false.
bool ReceiveData(int fd, uint32_t size, std::vector<char>& data) {
    if (size > kMaxData) return false;
    data.resize(size);
    for (size_t done = 0; done < size;) {
        ssize_t n = ::recv(fd, data.data() + done, std::min(kChunk, size - done), 0);
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// The kernel notes these credentials when the connection is made, so the process id does not
// depend on what the request says. 0 means unknown.
pid_t PeerOf(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 ? peer.pid : 0;
}

// Runs a send from another process on the window's thread; a late answer to an asker that gave
// up goes to a closed socket and is lost.
void Answer(int fd, Request request) {
    HWND window = reinterpret_cast<HWND>(uintptr_t(request.handle));
    WPARAM wParam = WPARAM(request.wParam);
    LPARAM lParam = LPARAM(request.lParam);
    // Owns the received bytes that `data` points into, so it is declared out here to live through
    // the send below.
    std::vector<char> bytes;
    COPYDATASTRUCT data{};
    if (request.message == WM_COPYDATA) {
        if (request.hasData) {
            if (!ReceiveData(fd, request.dataBytes, bytes)) {
                ::close(fd);
                return;
            }
            // The sender's address means nothing here, so the structure is rebuilt: dwData arrived
            // in the lParam field and the pointer leads to the local copy.
            data = COPYDATASTRUCT{DWORD_PTR(request.lParam), request.dataBytes,
                                  bytes.empty() ? nullptr : bytes.data()};
            lParam = reinterpret_cast<LPARAM>(&data);
        }
        // The sender's window, as a handle that reaches it from here.
        const pid_t sender = PeerOf(fd);
        // Only a non-zero local handle of the sender can be made reachable. Window 3 of process 5
        // becomes MakeRemote(5, 3); null, a handle above 24 bits, one that is already remote or an
        // unknown sender becomes 0.
        wParam = wParam != 0 && wParam < (WPARAM(1) << kLocalBits) && sender > 0
                     ? reinterpret_cast<WPARAM>(MakeRemote(sender, wParam))
                     : 0;
    }
    DWORD_PTR result = 0;
    Reply reply{};
    // On a timeout `answered` is 0 and the result stays 0; the reply still goes out, so the asker
    // learns of it at once.
    reply.answered = SendMessageTimeout(window, request.message, wParam, lParam, SMTO_NORMAL, request.timeoutMs,
                                        &result) != 0;
    reply.result = int64_t(result);
    ::send(fd, &reply, sizeof reply, MSG_NOSIGNAL);
    ::close(fd);
}

// Posts are queued here, in the order their senders connected; a send waits for the window's
// thread, so it is answered on a thread of its own.
void Serve(int fd) {
    // Serve runs on the accepting thread, so a client that connects and stays silent holds up the
    // others for one second at most. The limit stays on the socket for the data that Answer reads.
    timeval limit{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    Request request{};
    if (::recv(fd, &request, sizeof request, 0) != ssize_t(sizeof request)) {
        ::close(fd);
    } else if (request.wantReply) {
        // From here Answer owns the descriptor and closes it on each of its paths.
        std::thread(Answer, fd, request).detach();
    } else {
        // The outcome is not sent back, so a remote Post reports only that the request was
        // written, not that the window took it.
        PostMessage(reinterpret_cast<HWND>(uintptr_t(request.handle)), request.message, WPARAM(request.wParam),
                    LPARAM(request.lParam));
        ::close(fd);
    }
}

// This process's side of the exchange. Its mutex is taken while the runtime holds the registry's
// mutex (CreateWindowA, CloseQueue), so code that holds m_mutex must not call back into functions
// that lock the registry.
class Endpoint {
public:
    static Endpoint& Get() {
        static Endpoint* endpoint = new Endpoint;  // serves until the process ends
        return *endpoint;
    }

    void Publish(uintptr_t handle, const std::string& className, const std::string& title) {
        std::lock_guard lock(m_mutex);
        // The socket has to listen before the file appears, or another process could find a window
        // that nobody serves. On failure nothing is recorded and the next Publish tries again.
        if (!StartLocked()) return;
        // Publishing the same handle again replaces its entry and hides it.
        WriteLocked(handle, m_published[handle] = Published{className, title, false});
    }

    void SetVisible(uintptr_t handle, bool visible) {
        std::lock_guard lock(m_mutex);
        auto it = m_published.find(handle);
        // A window created with neither class name nor title was never published; showing it
        // changes nothing here.
        if (it == m_published.end()) return;
        it->second.visible = visible;
        WriteLocked(handle, it->second);
    }

    void Unpublish(uintptr_t handle) {
        std::lock_guard lock(m_mutex);
        // The file is touched only if the handle was published, so a second call does nothing.
        if (m_published.erase(handle)) ::unlink(WindowFile(m_dir, ::getpid(), handle).c_str());
    }

private:
    // Kept in memory because a change of visibility rewrites the whole file.
    struct Published {
        std::string className;
        std::string title;
        bool visible;
    };

    // Replaced whole, so a reader sees the old description or the new one.
    void WriteLocked(uintptr_t handle, const Published& window) {
        const std::string file = WindowFile(m_dir, ::getpid(), handle);
        // The extra suffix keeps the unfinished file out of searches: its tail reads "window.tmp",
        // not "window".
        const std::string temporary = file + ".tmp";
        {
            // The inner block closes the stream, and so flushes it, before the rename makes the
            // file visible.
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out << window.className << '\n' << window.title << '\n' << (window.visible ? 1 : 0) << '\n';
        }
        ::rename(temporary.c_str(), file.c_str());
    }

    // Does its work once; after a success the open listener makes later calls return at once, so
    // there is one accepting thread and one exit handler. The caller holds the mutex.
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
        // The descriptor is captured by value, so the thread never reads m_listener without the
        // mutex.
        std::thread([fd = m_listener] {
            BlockTerminationSignals();  // and so the answering threads it starts
            for (;;) {
                // An interrupted call or a client that left early is retried; any other error ends
                // the thread.
                int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) Serve(client);
                else if (errno != EINTR && errno != ECONNABORTED) return;
            }
        }).detach();
        // Runs on a normal exit only. Files of a process that was killed are removed by the next
        // search that comes across them.
        std::atexit([] { Get().RemoveFiles(); });
        return true;
    }

    bool Fail() {
        if (m_listener >= 0) ::close(m_listener);
        // Back to -1, so a later Publish makes a fresh attempt instead of taking the listener for
        // open.
        m_listener = -1;
        return false;
    }

    void RemoveFiles() {
        std::lock_guard lock(m_mutex);
        for (const auto& [handle, window] : m_published) ::unlink(WindowFile(m_dir, ::getpid(), handle).c_str());
        // With the map empty, a late SetVisible finds no entry and cannot write a file again.
        m_published.clear();
        ::unlink(SocketPath(m_dir, ::getpid()).c_str());
    }

    std::mutex m_mutex;
    int m_listener = -1;
    // Where the files were written; Directory() would consult the environment again.
    std::string m_dir;
    std::map<uintptr_t, Published> m_published;
};

struct WindowDescription {
    std::string className;
    std::string title;
    bool visible = false;
};

// Expects the three lines of WriteLocked: "Editor", "Main", "1" describes a visible window. A file
// that is missing or has fewer lines gives false, which callers treat as no such window.
bool ReadWindowFile(const std::string& path, WindowDescription& window) {
    std::ifstream in(path, std::ios::binary);
    std::string visible;
    if (!std::getline(in, window.className) || !std::getline(in, window.title) || !std::getline(in, visible))
        return false;
    window.visible = visible == "1";
    return true;
}

}  // namespace

bool IsRemote(HWND window) { return (reinterpret_cast<uintptr_t>(window) & kRemoteBit) != 0; }

void Publish(uintptr_t handle, const std::string& className, const std::string& title) {
    // A larger handle would spill into the process id, so such a window stays private to its
    // process.
    if (handle >= (uintptr_t(1) << kLocalBits)) return;
    Endpoint::Get().Publish(handle, className, title);
}

void Unpublish(uintptr_t handle) {
    Endpoint::Get().Unpublish(handle);
    // Done for every handle; removing a recorder file that does not exist has no effect.
    UnregisterRecorder(handle);
}

void SetVisible(uintptr_t handle, bool visible) { Endpoint::Get().SetVisible(handle, visible); }

HWND Find(const char* className, const char* windowName) {
    const std::string dir = Directory();
    DIR* listing = ::opendir(dir.c_str());
    if (!listing) return nullptr;
    HWND found = nullptr;
    const pid_t self = ::getpid();
    while (dirent* entry = ::readdir(listing)) {
        unsigned long pid = 0, handle = 0;
        char tail[16] = {0};
        // "1234-7.window" yields 1234, 7 and "window". A socket's "1234.sock" stops at the missing
        // dash after one field and is skipped. %15s leaves room for the NUL in `tail`.
        if (std::sscanf(entry->d_name, "%lu-%lu.%15s", &pid, &handle, tail) != 3 || std::strcmp(tail, "window") != 0)
            continue;
        // FindWindowA has already searched this process's own windows, which need no remote
        // handle.
        if (pid_t(pid) == self) continue;
        const std::string path = dir + "/" + entry->d_name;
        if (!Alive(pid_t(pid))) {
            ::unlink(path.c_str());  // its process ended without cleaning up
            continue;
        }
        WindowDescription window;
        if (!ReadWindowFile(path, window)) continue;
        // Both comparisons are exact, case included; the first match in directory order wins.
        if (className && window.className != className) continue;
        if (windowName && window.title != windowName) continue;
        found = MakeRemote(pid_t(pid), handle);
        break;
    }
    ::closedir(listing);
    return found;
}

bool Exists(HWND window) {
    // The process may live on after its window is gone, so both the process and the file are
    // checked.
    if (!IsRemote(window) || !Alive(PidOf(window))) return false;
    return ::access(WindowFile(Directory(), PidOf(window), LocalOf(window)).c_str(), F_OK) == 0;
}

bool IsVisible(HWND window) {
    if (!IsRemote(window) || !Alive(PidOf(window))) return false;
    WindowDescription description;
    return ReadWindowFile(WindowFile(Directory(), PidOf(window), LocalOf(window)), description) &&
           description.visible;
}

DWORD ProcessOf(HWND window) { return IsRemote(window) ? DWORD(PidOf(window)) : 0; }

namespace {

using Clock = std::chrono::steady_clock;

// Bounds each blocking call on the socket (connect included) by what is left until the deadline.
bool LimitTo(int fd, Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    // Nothing left must fail here: a zero timeval would mean no limit at all. 1500 ms left gives 1
    // s and 500000 us.
    if (left <= 0) return false;
    timeval limit{time_t(left / 1000000), suseconds_t(left % 1000000)};
    return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0 &&
           ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0;
}

// One call sends one record, whole or not at all. MSG_NOSIGNAL turns a vanished peer into an error
// instead of a SIGPIPE that would end the process.
bool SendAll(int fd, const void* data, size_t size) { return ::send(fd, data, size, MSG_NOSIGNAL) == ssize_t(size); }

// Connects, writes the request and its data and, for a send, reads the reply; the first step that
// fails skips the rest, and the socket is closed in either case. `reply` is used only when
// wantReply is set, so a post may pass null.
bool Deliver(HWND window, Request request, const COPYDATASTRUCT* data, std::optional<Clock::time_point> deadline,
             Reply* reply) {
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Shrinks the socket's limits before each step, so the steps share one deadline instead of
    // each getting the full time.
    auto inTime = [&] { return !deadline || LimitTo(fd, *deadline); };
    bool ok = inTime() && Connect(fd, PidOf(window)) && SendAll(fd, &request, sizeof request);
    const char* bytes = data ? static_cast<const char*>(data->lpData) : nullptr;
    // `done` may step past the end: 70000 bytes go as 65536 and 4464, then 131072 ends the loop.
    // Without data dataBytes is 0 and the null pointer is never used.
    for (size_t done = 0; ok && done < request.dataBytes; done += kChunk)
        ok = inTime() && SendAll(fd, bytes + done, std::min(kChunk, request.dataBytes - done));
    if (ok && request.wantReply) ok = inTime() && ::recv(fd, reply, sizeof *reply, 0) == ssize_t(sizeof *reply);
    ::close(fd);
    return ok;
}

}  // namespace

BOOL Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // lParam travels as a plain number; nothing it may point to is copied.
    Request request{LocalOf(window), message, 0, uint64_t(wParam), int64_t(lParam), INFINITE, 0, 0};
    return Deliver(window, request, nullptr, std::nullopt, nullptr) ? TRUE : FALSE;
}

bool Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, std::optional<UINT> timeoutMs, LRESULT* result) {
    std::optional<Clock::time_point> deadline;
    // Fixed once, before connecting, so that connection, data and answer all count against it.
    if (timeoutMs) deadline = Clock::now() + std::chrono::milliseconds(*timeoutMs);
    Request request{LocalOf(window),  message, 1, uint64_t(wParam), int64_t(lParam), timeoutMs.value_or(INFINITE),
                    0, 0};
    const COPYDATASTRUCT* data = nullptr;
    if (message == WM_COPYDATA && lParam != 0) {
        data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        // Refused before connecting, as the receiver would refuse it too; exactly kMaxData still
        // passes.
        if (data->cbData > kMaxData) return false;
        // The pointer is useless in another process, so its slot carries dwData and Answer builds
        // a new structure.
        request.lParam = int64_t(data->dwData);
        request.hasData = 1;
        request.dataBytes = data->lpData ? data->cbData : 0;
    }
    Reply reply{};
    // `*result` stays untouched on failure, so the caller must check the return value first.
    if (!Deliver(window, request, data, deadline, &reply) || !reply.answered) return false;
    *result = LRESULT(reply.result);
    return true;
}

}  // namespace remote_windows

namespace remote_windows {
namespace {

std::string RecorderFile(const std::string& dir, pid_t pid, uintptr_t handle) {
    return dir + "/" + std::to_string(pid) + "-" + std::to_string(handle) + ".recorder";
}

// Calls visit(pid, handle, path) for each file of this kind whose process lives; a file left by a
// process that ended is removed on the way.
template <class Visit>
void EachLiveFile(const std::string& dir, const char* kind, Visit visit) {
    // A directory that cannot be opened counts as holding no files.
    DIR* listing = ::opendir(dir.c_str());
    if (!listing) return;
    while (dirent* entry = ::readdir(listing)) {
        unsigned long pid = 0, handle = 0;
        char tail[16] = {0};
        if (std::sscanf(entry->d_name, "%lu-%lu.%15s", &pid, &handle, tail) != 3 || std::strcmp(tail, kind) != 0)
            continue;
        const std::string path = dir + "/" + entry->d_name;
        if (!Alive(pid_t(pid))) {
            ::unlink(path.c_str());
            continue;
        }
        // The visitor returns false to stop the walk.
        if (!visit(pid_t(pid), uintptr_t(handle), path)) break;
    }
    ::closedir(listing);
}

}  // namespace

bool RegisterRecorder(uintptr_t handle, UINT message) {
    if (handle >= (uintptr_t(1) << kLocalBits)) return false;
    // Only a published window is served from other processes.
    if (::access(WindowFile(Directory(), ::getpid(), handle).c_str(), F_OK) != 0) return false;
    const std::string file = RecorderFile(Directory(), ::getpid(), handle);
    {
        // Written aside and renamed, as for windows, so that a reader does not meet a file without
        // its number.
        std::ofstream out(file + ".tmp", std::ios::binary | std::ios::trunc);
        out << message << '\n';
        if (!out) return false;
    }
    return ::rename((file + ".tmp").c_str(), file.c_str()) == 0;
}

void UnregisterRecorder(uintptr_t handle) { ::unlink(RecorderFile(Directory(), ::getpid(), handle).c_str()); }

void TellRecorders(HWND window, WPARAM command) {
    const pid_t self = ::getpid();
    const uintptr_t local = reinterpret_cast<uintptr_t>(window);
    EachLiveFile(Directory(), "recorder", [&](pid_t pid, uintptr_t handle, const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        UINT message = 0;
        // No readable number, for instance because the file was just removed: skip this recorder
        // and go on to the others.
        if (!(in >> message)) return true;
        if (pid == self) {
            // A recorder in this process gets the plain local handle, without a trip through the
            // socket.
            PostMessage(reinterpret_cast<HWND>(handle), message, WPARAM(local), LPARAM(command));
        } else {
            // Window 3 of process 5 reaches a recorder in process 7 as MakeRemote(5, 3). A window
            // that is itself remote or too large to encode is sent as 0.
            const WPARAM reachable = IsRemote(window) || local >= (uintptr_t(1) << kLocalBits)
                                         ? 0
                                         : reinterpret_cast<WPARAM>(MakeRemote(self, local));
            Post(MakeRemote(pid, handle), message, reachable, LPARAM(command));
        }
        return true;
    });
}

HWND WindowOfProcess(DWORD processId) {
    HWND any = nullptr, shown = nullptr;
    const std::string dir = Directory();
    EachLiveFile(dir, "window", [&](pid_t pid, uintptr_t handle, const std::string& path) {
        if (DWORD(pid) != processId) return true;
        WindowDescription description;
        if (!ReadWindowFile(path, description)) return true;
        // Even a window of the calling process comes back in remote form, so messages to it go
        // through the socket.
        HWND window = MakeRemote(pid, handle);
        if (!any) any = window;
        if (description.visible) shown = window;
        // Stops at the first visible window; until then the walk goes on with the first hidden one
        // kept in `any`.
        return !shown;
    });
    return shown ? shown : any;
}

}  // namespace remote_windows
