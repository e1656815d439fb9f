// Starting programs: what a child is given when started from one of the runtime's threads, and
// how a program that cannot start is reported.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "process.h"
#include "runtime_helpers.h"

namespace {

// One line from `fd`, or what came before the deadline.
std::string ReadLine(int fd, std::chrono::milliseconds timeout) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char c;
    while (line.empty() || line.back() != '\n') {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd wait{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&wait, 1, int(left.count())) != 1 || ::read(fd, &c, 1) != 1) break;
        line += c;
    }
    return line;
}

// The wait status of `pid`; -1 if it has not ended by the deadline, and then it is killed, so a
// failing test leaves no child behind.
int WaitForExit(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    int status = -1;
    if (WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, timeout)) return status;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

// The C library's own signals, from 32 up to SIGRTMIN: posix_spawn leaves them ignored in every
// child and no program can name them, so they say nothing about what the child was given.
uint64_t ReservedSignalBits() {
    uint64_t bits = 0;
    for (int signal = 32; signal < SIGRTMIN; ++signal) bits |= uint64_t(1) << (signal - 1);
    return bits;
}

// The test process set up as a host can be: its standard input a pipe that never ends, a signal
// ignored, a descriptor without close-on-exec; all put back afterwards.
class ParentState {
public:
    ParentState() {
        int never[2];
        EXPECT_EQ(::pipe(never), 0);
        m_savedStdin = ::dup(STDIN_FILENO);
        ::dup2(never[0], STDIN_FILENO);
        ::close(never[0]);
        m_neverEnds = never[1];
        m_stray = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC, as a careless library opens
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &m_oldPipe);
    }
    ~ParentState() {
        ::sigaction(SIGPIPE, &m_oldPipe, nullptr);
        ::close(m_stray);
        ::dup2(m_savedStdin, STDIN_FILENO);
        ::close(m_savedStdin);
        ::close(m_neverEnds);
    }

private:
    int m_savedStdin;
    int m_neverEnds;
    int m_stray;
    struct sigaction m_oldPipe {};
};

TEST(StartProgram, ChildOfARuntimeThreadHasCleanSignalsItsOwnSessionNullInputAndNoStrayDescriptors) {
    ParentState parent;
    int output[2];
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    pid_t pid = -1;
    int startError = 0;
    // The runtime's threads block SIGINT and SIGTERM; the child must not inherit that.
    ASSERT_TRUE(RunOnThread([&] {
        ProgramOptions options;
        options.standardOutput = output[1];
        pid = StartProgram({TAVOLIN_PROCESS_PROBE}, options);
        startError = errno;
    }));
    ::close(output[1]);
    ASSERT_GT(pid, 0) << std::strerror(startError);

    // The probe speaks only once its standard input has ended.
    const std::string line = ReadLine(output[0], std::chrono::seconds(10));
    ::close(output[0]);
    std::map<std::string, std::string> said;
    std::istringstream fields(line);
    for (std::string field; fields >> field;) said[field.substr(0, field.find('='))] = field.substr(field.find('=') + 1);
    EXPECT_EQ(said.size(), 5u) << line;
    EXPECT_EQ(said["pid"], std::to_string(pid));
    EXPECT_EQ(said["sid"], std::to_string(pid)) << "a session of its own";
    EXPECT_EQ(std::stoull(said["blocked"], nullptr, 16), 0u);
    EXPECT_EQ(std::stoull(said["ignored"], nullptr, 16) & ~ReservedSignalBits(), 0u) << said["ignored"];
    EXPECT_EQ(said["fds"], "0,1,2");

    EXPECT_EQ(::kill(pid, SIGTERM), 0);
    const int status = WaitForExit(pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST(StartProgram, BareNameIsFoundInPathAndGetsTheEnvironmentGiven) {
    int output[2];
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    ProgramOptions options;
    options.standardOutput = output[1];
    options.environment = std::vector<std::string>{"TAVOLIN_GREETING=hello there"};
    pid_t pid = StartProgram({"printenv", "TAVOLIN_GREETING"}, options);
    ::close(output[1]);
    ASSERT_GT(pid, 0) << std::strerror(errno);
    EXPECT_EQ(ReadLine(output[0], std::chrono::seconds(10)), "hello there\n");
    ::close(output[0]);
    const int status = WaitForExit(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

struct StartFailure {
    const char* what;
    std::vector<std::string> argv;
    int error;
};

void PrintTo(const StartFailure& failure, std::ostream* out) { *out << failure.what; }

class StartProgramFailure : public ::testing::TestWithParam<StartFailure> {};

TEST_P(StartProgramFailure, IsReportedAtOnce) {
    std::string dir = (std::filesystem::temp_directory_path() / "tavolin-process-XXXXXX").string();
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    const std::string plain = dir + "/plain-file";
    ::close(::open(plain.c_str(), O_WRONLY | O_CREAT, 0644));
    std::vector<std::string> argv = GetParam().argv;
    for (std::string& arg : argv) {
        if (arg == "@dir") arg = dir;
        if (arg == "@plain") arg = plain;
    }
    errno = 0;
    EXPECT_EQ(StartProgram(argv), -1);
    EXPECT_EQ(errno, GetParam().error) << std::strerror(errno);
    ::unlink(plain.c_str());
    ::rmdir(dir.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartProgramFailure,
    ::testing::Values(StartFailure{"MissingPath", {"/nonexistent/tavolin-probe"}, ENOENT},
                      StartFailure{"BareNameNotInPath", {"tavolin-no-such-program"}, ENOENT},
                      StartFailure{"NotExecutable", {"@plain"}, EACCES},
                      StartFailure{"Directory", {"@dir"}, EACCES},
                      StartFailure{"NoProgram", {}, EINVAL},
                      StartFailure{"EmptyName", {""}, EINVAL}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
