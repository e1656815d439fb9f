/*
 * Runs an Xvfb process and ties its life to the object. The constructor walks the display numbers,
 * and StartOn spawns a server and waits until it accepts a connection. m_pid carries the state: it
 * is positive while a server is owned, which ends the search, and -1 otherwise, which makes Stop
 * return at once. Stop asks with SIGTERM, turns to SIGKILL after ten seconds and reaps the child;
 * the destructor calls it.
 */
#include "xvfb_server.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>
#include <vector>

extern char** environ;

namespace {

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The server that owns display `number` writes its process id into the lock file.
pid_t LockOwner(int number) {
    std::ifstream lock("/tmp/.X" + std::to_string(number) + "-lock");
    long pid = -1;
    lock >> pid;
    // A missing or unfinished lock file fails the read and gives -1, which matches no child.
    return lock ? pid_t(pid) : -1;
}

}  // namespace

XvfbServer::XvfbServer(int width, int height, std::chrono::milliseconds timeout) {
    for (int number = 90; number < 190 && m_pid < 0; ++number) {
        // A display somebody else holds is skipped; two tests racing for one are sorted out by
        // the lock file, which names the winner.
        if (Exists("/tmp/.X" + std::to_string(number) + "-lock") || Exists("/tmp/.X11-unix/X" + std::to_string(number)))
            continue;
        StartOn(number, width, height, timeout);
    }
    // An error left by StartOn says more and is kept; this one means every number was skipped.
    if (m_pid < 0 && m_error.empty()) m_error = "no free display from :90 to :189";
}

bool XvfbServer::StartOn(int number, int width, int height, std::chrono::milliseconds timeout) {
    std::string name = ":" + std::to_string(number);
    std::vector<std::string> args{"Xvfb", name, "-noreset", "-nolisten", "tcp", "-screen", "0",
                                  std::to_string(width) + "x" + std::to_string(height) + "x24"};
    std::vector<char*> argv;
    // The pointers lead into the strings of `args`, which must stay unchanged until the spawn.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int spawned = ::posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        m_error = "cannot start Xvfb (is the xvfb package installed?)";
        return false;
    }
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status;
        // This reaps the child, so its pid must not be signalled afterwards.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            m_error = "Xvfb " + name + " ended at start";
            return false;  // lost the display to another server
        }
        // The socket alone could belong to a server that won the race for this number; the lock
        // file shows whether it is our child's.
        if (Exists(socket) && LockOwner(number) == pid) {
            if (Display* d = XOpenDisplay(name.c_str())) {
                XCloseDisplay(d);
                m_pid = pid;
                m_name = name;
                // Drops the error of a display that failed before this one.
                m_error.clear();
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    m_error = "Xvfb " + name + " did not come up in time";
    return false;
}

void XvfbServer::Stop() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status;
    // 0 means the child still runs; its end or an error leaves the loop.
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_pid = -1;
}

XvfbServer::~XvfbServer() { Stop(); }
