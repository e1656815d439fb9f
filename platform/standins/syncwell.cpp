// Syncwell.so, the install library stand-in. Open answers the handheld ("SYNCWELL OPEN" and a
// line break) and changes the port's speed to 9600 bit/s, as a real session would; Install sends
// a file as one record: "FILE <name> <size>" and a line break, then its bytes; Close ends the
// session with "SYNCWELL CLOSE" and a line break. SYNCWELL_FAIL_OPEN=1 makes Open fail.
// A line that is full is waited for; a write that fails is told on standard error, so a file cut
// short does not pass for installed.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {
struct Session {
    int port;
};

// A handheld that takes nothing for this long has gone.
constexpr int kRoomTimeoutMs = 30000;

// Whether all of `bytes` went out; `what` names them in the report of a failure.
bool WriteAll(int fd, const std::string& bytes, const std::string& what) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd room{fd, POLLOUT, 0};
            const int ready = ::poll(&room, 1, kRoomTimeoutMs);
            if (ready > 0 && !(room.revents & (POLLERR | POLLHUP | POLLNVAL))) continue;
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) errno = ETIMEDOUT;
            if (ready > 0) errno = EIO;
        }
        const char* why = n == 0 ? "nothing taken" : std::strerror(errno);
        std::fprintf(stderr, "Syncwell: %s: %zu of %zu bytes written: %s\n", what.c_str(), done, bytes.size(), why);
        return false;
    }
    return true;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) intptr_t SyncwellOpen(int port) {
    const char* fail = std::getenv("SYNCWELL_FAIL_OPEN");
    if (fail && std::strcmp(fail, "1") == 0) return 0;
    termios settings{};
    if (::tcgetattr(port, &settings) == 0) {
        ::cfsetspeed(&settings, B9600);
        ::tcsetattr(port, TCSANOW, &settings);
    }
    if (!WriteAll(port, "SYNCWELL OPEN\n", "open")) return 0;
    return reinterpret_cast<intptr_t>(new Session{port});
}

extern "C" __attribute__((visibility("default"))) void SyncwellInstall(intptr_t session, const char* path) {
    auto* s = reinterpret_cast<Session*>(session);
    std::ifstream in(path, std::ios::binary);
    if (!s || !in) return;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const char* slash = std::strrchr(path, '/');
    const std::string name = slash ? slash + 1 : path;
    WriteAll(s->port, "FILE " + name + " " + std::to_string(bytes.size()) + "\n" + bytes, name);
}

extern "C" __attribute__((visibility("default"))) void SyncwellClose(intptr_t session) {
    auto* s = reinterpret_cast<Session*>(session);
    if (!s) return;
    WriteAll(s->port, "SYNCWELL CLOSE\n", "close");
    delete s;
}
