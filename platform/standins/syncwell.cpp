// Syncwell.so, the install library stand-in. Open answers the handheld ("SYNCWELL OPEN" and a
// line break) and changes the port's speed to 9600 bit/s, as a real session would; Install sends
// a file as one record: "FILE <name> <size>" and a line break, then its bytes; Close ends the
// session with "SYNCWELL CLOSE" and a line break. SYNCWELL_FAIL_OPEN=1 makes Open fail.
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {
struct Session {
    int port;
};

void WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += size_t(n);
    }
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
    WriteAll(port, "SYNCWELL OPEN\n");
    return reinterpret_cast<intptr_t>(new Session{port});
}

extern "C" __attribute__((visibility("default"))) void SyncwellInstall(intptr_t session, const char* path) {
    auto* s = reinterpret_cast<Session*>(session);
    std::ifstream in(path, std::ios::binary);
    if (!s || !in) return;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const char* slash = std::strrchr(path, '/');
    WriteAll(s->port, "FILE " + std::string(slash ? slash + 1 : path) + " " + std::to_string(bytes.size()) + "\n" + bytes);
}

extern "C" __attribute__((visibility("default"))) void SyncwellClose(intptr_t session) {
    auto* s = reinterpret_cast<Session*>(session);
    if (!s) return;
    WriteAll(s->port, "SYNCWELL CLOSE\n");
    delete s;
}
