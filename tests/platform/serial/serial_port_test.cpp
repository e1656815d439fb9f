// Serial ports on real pseudo-terminals: the port is the slave side, reached through a COM link in a
// temporary XDG_CONFIG_HOME, and the test plays the handheld on the master side.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "serial_port.h"
#include "wait.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Sets an environment variable (or unsets it, with no value) for one scope.
class ScopedEnv {
public:
    // The old value is copied before the change, as setenv may invalidate what getenv returned.
    ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name) {
        if (const char* old = getenv(name)) m_old = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    // Puts back exactly what was there. Nested scopes for one variable must end in reverse order,
    // which block scope ensures.
    ~ScopedEnv() {
        if (m_old)
            setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    // Empty if the variable was not set, which differs from set to an empty string.
    std::optional<std::string> m_old;
};

class TempDir {
public:
    TempDir() {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable
        // array.
        char pattern[] = "/tmp/tavolin-serial-XXXXXX";
        m_path = mkdtemp(pattern);
    }
    // Symbolic links inside are removed themselves, not followed, so devices they point to are
    // untouched.
    ~TempDir() { fs::remove_all(m_path); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// A temporary configuration home with COM<n> links, in force while it lives.
class ConfigHome {
public:
    ConfigHome() : m_env("XDG_CONFIG_HOME", m_dir.Path()) { fs::create_directories(PortsDir()); }
    std::string PortsDir() const { return m_dir.Path() + "/tavolin/ports"; }
    // Returns the link's own path, which is what name resolution is expected to give. The target
    // need not exist; creating the same number twice throws.
    std::string Link(int number, const std::string& target) {
        std::string link = PortsDir() + "/COM" + std::to_string(number);
        fs::create_symlink(target, link);
        return link;
    }
    const std::string& Dir() const { return m_dir.Path(); }

private:
    // Must be declared before m_env, which takes its path. On destruction the environment is
    // restored first and the directory removed after.
    TempDir m_dir;
    ScopedEnv m_env;
};

// The handheld's end of a pseudo-terminal pair.
class Handheld {
public:
    Handheld() {
        // Non-blocking, so that Send and Receive can bound their waits with poll; O_NOCTTY keeps
        // the terminal from becoming the controlling one of the test process.
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        // The slave can be opened only after grantpt and unlockpt. If a step fails the path stays
        // empty, and Ready tells so.
        if (m_master >= 0 && grantpt(m_master) == 0 && unlockpt(m_master) == 0) m_slave = ptsname(m_master);
    }
    ~Handheld() { HangUp(); }
    bool Ready() const { return !m_slave.empty(); }
    const std::string& SlavePath() const { return m_slave; }

    void Send(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            // May take only part of the bytes, or none when the queue is full; the loop then waits
            // for room and goes on from done.
            ssize_t n = write(m_master, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += size_t(n);
                continue;
            }
            pollfd p{m_master, POLLOUT, 0};
            // Gives up after 10 seconds without room. The ASSERT leaves only Send, so the calling
            // test goes on with a recorded failure.
            ASSERT_GE(poll(&p, 1, 10000), 1) << "the port does not take bytes";
        }
    }
    // Reads until `count` bytes came or the time-out passed.
    std::string Receive(size_t count, std::chrono::milliseconds timeout = 10s) {
        std::string got;
        auto deadline = Clock::now() + timeout;
        char buffer[4096];
        while (got.size() < count) {
            // Asks for no more than is missing, so bytes beyond count stay queued for the next
            // call.
            ssize_t n = read(m_master, buffer, std::min(sizeof buffer, count - got.size()));
            if (n > 0) {
                got.append(buffer, size_t(n));
                continue;
            }
            // Worked out anew each round, so bytes trickling in do not extend the time-out.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // A time-out gives the shorter string; callers notice it when they compare.
            if (left <= 0) break;
            pollfd p{m_master, POLLIN, 0};
            poll(&p, 1, int(left));
        }
        return got;
    }
    // May be called repeatedly: tests hang up on purpose and the destructor does it again.
    void HangUp() {
        if (m_master >= 0) close(m_master);
        m_master = -1;
    }

private:
    int m_master = -1;
    std::string m_slave;
};

// User and system time of the calling thread only, so it must be called on the thread being
// measured. For example 1.6 s user and 0.7 s system add up as 1 s plus 1300000 µs, which gives
// 2300 ms.
std::chrono::milliseconds ThreadCpuTime() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    auto total = std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    return std::chrono::duration_cast<std::chrono::milliseconds>(total);
}

std::chrono::milliseconds Since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    // The i / 251 term keeps the bytes from repeating every 256, so a lost or doubled block shows
    // up. Bytes 0, 1 and 2 are 0, 131 and 6, while byte 256 is 1 and not 0 again.
    for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 131 + i / 251) & 0xFF);
    return bytes;
}

// A read that timed out with nothing is ok with empty bytes; ok is FALSE only if the call itself
// failed.
struct ReadResult {
    BOOL ok = FALSE;
    std::string bytes;
};

class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(handheld.Ready());
        // The link has to exist before Open, which looks the name up.
        home.Link(7, handheld.SlavePath());
        DWORD error = 0;
        port = SerialPort::Open("COM7", &error);
        ASSERT_TRUE(port) << "error " << error;
    }

    // Runs a call that may block on another thread. A call still blocked after `limit` is ended by
    // closing the port and reported as hung.
    template <class Call>
    auto Within(Call call, std::chrono::milliseconds limit = 10s) -> std::optional<decltype(call())> {
        // The async policy forces a real second thread; a deferred call would run in get and could
        // block this one.
        auto future = std::async(std::launch::async, call);
        if (future.wait_for(limit) == std::future_status::ready) return future.get();
        // Closing makes the blocked call return. Waiting for it is needed because callers pass
        // lambdas that refer to their own locals.
        port->Close();
        future.wait();
        return std::nullopt;
    }

    ReadResult Read(DWORD count) {
        ReadResult result;
        // The buffer is made as large as the request and then cut to what arrived, so bytes never
        // shows padding.
        result.bytes.resize(count);
        DWORD got = 0;
        result.ok = port->ReadFile(reinterpret_cast<BYTE*>(result.bytes.data()), count, &got);
        result.bytes.resize(got);
        return result;
    }

    void SetTimeouts(DWORD interval, DWORD multiplier, DWORD constant) {
        COMMTIMEOUTS t;
        // Starts from the current settings so that the write time-outs stay as they are.
        ASSERT_TRUE(port->GetCommTimeouts(&t));
        t.ReadIntervalTimeout = interval;
        t.ReadTotalTimeoutMultiplier = multiplier;
        t.ReadTotalTimeoutConstant = constant;
        ASSERT_TRUE(port->SetCommTimeouts(&t));
    }

    DWORD Queued() {
        DWORD errors = 0;
        COMSTAT status;
        // A failed call gives the largest DWORD, which no expected count equals, so WaitQueued
        // cannot take it for success.
        return port->ClearCommError(&errors, &status) ? status.cbInQue : DWORD(-1);
    }
    // Bytes from the master reach the slave's queue asynchronously.
    bool WaitQueued(DWORD count) {
        // Waits for exactly count: surplus bytes make it fail just as missing ones do.
        return WaitUntil([&] { return Queued() == count; });
    }

    termios Termios() {
        termios t{};
        // Asks the terminal through the port's descriptor, so the tests see what was really set
        // and not what the port remembers.
        EXPECT_EQ(tcgetattr(port->Descriptor(), &t), 0);
        return t;
    }

    // Members go in reverse order: the port reference first, then the handheld's end, then the
    // links and the environment.
    ConfigHome home;
    Handheld handheld;
    std::shared_ptr<SerialPort> port;
};

TEST(ResolveComPortName, NamesResolveToTheirLinkOrTheSerialDevice) {
    ConfigHome home;
    std::string com3 = home.Link(3, "/dev/null");
    // A link to an unplugged device still names the port: it must not fall back to ttyS.
    std::string com9 = home.Link(9, home.Dir() + "/unplugged");
    // Case is ignored, and one leading device prefix and one trailing colon are allowed. Without a
    // link COM n means ttyS n-1, so COM12 gives /dev/ttyS11. COM0, extra characters and a number
    // too large to hold give an empty string. With a link the result is the link's path, not its
    // target.
    struct Case {
        const char* name;
        std::string expected;
    } cases[] = {
        {"COM3", com3},        {"COM3:", com3},          {"\\\\.\\COM3", com3},   {"com3", com3},
        {"\\\\.\\cOm3:", com3}, {"COM9", com9},           {"COM1", "/dev/ttyS0"}, {"COM4", "/dev/ttyS3"},
        {"COM12", "/dev/ttyS11"}, {"COM0", ""},           {"\\\\.\\COM0", ""},    {"COMx", ""},
        {"", ""},              {"COM", ""},              {"COM:", ""},           {"COM3x", ""},
        {"COM-1", ""},         {"COM3::", ""},           {" COM3", ""},          {"LPT1", ""},
        {"COM99999999999", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(SerialPort::ResolveComPortName(c.name), c.expected) << '"' << c.name << '"';
}

TEST(ResolveComPortName, ReadsTheEnvironmentAtEachCall) {
    ConfigHome first;
    std::string link = first.Link(5, "/dev/null");
    EXPECT_EQ(SerialPort::ResolveComPortName("COM5"), link);
    {
        TempDir other;
        ScopedEnv env("XDG_CONFIG_HOME", other.Path());
        // The new directory has no COM5 link, so the serial device is named; a value remembered
        // from the first call would still give the link.
        EXPECT_EQ(SerialPort::ResolveComPortName("COM5"), "/dev/ttyS4");
    }
    // Without XDG_CONFIG_HOME (or with an empty one) the links live under ~/.config.
    TempDir home;
    fs::create_directories(home.Path() + "/.config/tavolin/ports");
    fs::create_symlink("/dev/null", home.Path() + "/.config/tavolin/ports/COM5");
    ScopedEnv homeEnv("HOME", home.Path());
    // The first round removes the variable, the second sets it to an empty string; both must lead
    // to HOME.
    for (std::optional<std::string> xdg : {std::optional<std::string>(), std::optional<std::string>("")}) {
        ScopedEnv env("XDG_CONFIG_HOME", xdg);
        EXPECT_EQ(SerialPort::ResolveComPortName("COM5"), home.Path() + "/.config/tavolin/ports/COM5");
    }
}

TEST(SerialPortOpen, FailsForWhatIsNoPort) {
    ConfigHome home;
    // This name resolves, but the device behind it does not exist, so opening is what fails.
    home.Link(8, home.Dir() + "/unplugged");
    std::string file = home.Dir() + "/plain-file";
    { std::ofstream(file) << "not a tty"; }
    // The file exists and can be opened, so it has to be refused for not being a terminal.
    home.Link(6, file);
    struct Case {
        const char* name;
        DWORD error;
    } cases[] = {{"junk", ERROR_PORT_NOT_FOUND}, {"COM8", ERROR_PORT_NOT_FOUND}, {"COM6", ERROR_PORT_NOT_FOUND}};
    for (const Case& c : cases) {
        DWORD error = 0;
        EXPECT_EQ(SerialPort::Open(c.name, &error), nullptr) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

TEST_F(SerialPortTest, OpensRawAndPassesEveryByteUnchanged) {
    // Read before any SetCommState, so raw mode must come from Open itself.
    termios t = Termios();
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    // Comparing the whole masked value also proves that parity and the second stop bit are off.
    // CLOCAL makes the terminal ignore the modem lines.
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB | CLOCAL | CREAD), tcflag_t(CS8 | CLOCAL | CREAD));

    // Carriage return, line feed, ^C, ^D, XON, XOFF and NUL would all be changed or eaten by a cooked tty.
    const std::string bytes("\r\n\x03\x04\x11\x13\x00\xff", 8);
    handheld.Send(bytes);
    // Guarded because a swallowed byte would leave the read waiting for the full count.
    auto read = Within([&] { return Read(DWORD(bytes.size())); });
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->ok);
    EXPECT_EQ(read->bytes, bytes);

    DWORD written = 0;
    // The other direction: with output processing on, the line feed would reach the handheld as CR
    // LF.
    ASSERT_TRUE(port->WriteFile(reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size()), &written));
    EXPECT_EQ(written, bytes.size());
    EXPECT_EQ(handheld.Receive(bytes.size()), bytes);
}

TEST_F(SerialPortTest, IsHeldExclusively) {
    // A second link to the device that COM7 already holds open.
    home.Link(8, handheld.SlavePath());
    // Another name for the same device is refused too: the lock is on the device.
    for (const char* name : {"COM7", "\\\\.\\COM7", "COM8"}) {
        DWORD error = 0;
        auto start = Clock::now();
        EXPECT_EQ(SerialPort::Open(name, &error), nullptr) << name;
        EXPECT_EQ(error, ERROR_PORT_ACCESS_DENIED) << name;
        // A busy port must be refused at once and not waited for.
        EXPECT_LT(Since(start), 5s) << name << " waited for the port";
    }

    // Tries from another process as well, because some kinds of lock hold only between processes
    // and others only between descriptors.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        DWORD error = 0;
        auto other = SerialPort::Open("COM7", &error);
        // The exit code carries the error, 0 meaning that the open wrongly worked. _exit skips the
        // destructors, which would remove the parent's temporary directory.
        _exit(other ? 0 : int(error));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(DWORD(WEXITSTATUS(status)), ERROR_PORT_ACCESS_DENIED);

    port->Close();
    EXPECT_EQ(port->Descriptor(), -1);
    DWORD error = 0;
    // The lock has to go with Close, as port still refers to its object here.
    EXPECT_NE(SerialPort::Open("COM7", &error), nullptr) << "error " << error;
}

// Fills in only rate and framing; the flow control and parity check flags keep the values a new
// DCB has.
DCB Block(DWORD rate, BYTE size, BYTE parity, BYTE stopBits) {
    DCB dcb;
    dcb.BaudRate = rate;
    dcb.ByteSize = size;
    dcb.Parity = parity;
    dcb.StopBits = stopBits;
    return dcb;
}

// A pseudo-terminal always keeps 8 data bits without parity, so data bits and parity are only
// checked to be accepted; everything else is read back from the tty itself.
TEST_F(SerialPortTest, SettingsReachTheTtyAndReadBack) {
    struct Case {
        const char* name;
        DCB dcb;
        // Expected terminal speed, and below it the rate that GetCommState reports. The rate
        // differs from the requested one only for 56000.
        speed_t speed;
        DWORD rate;
        tcflag_t cflag;  // of CSTOPB, CRTSCTS
        tcflag_t iflag;  // of IXON, IXOFF, INPCK
    };
    // All cases run in turn on the same open port, so each also proves that flags of the one
    // before are cleared, such as CRTSCTS in the second case.
    std::vector<Case> cases;
    DCB cts = Block(57600, 8, 0, 0);
    cts.fOutxCtsFlow = 1;
    cases.push_back({"57600 with CTS flow", cts, B57600, 57600, CRTSCTS, 0});
    cases.push_back({"57600 without CTS flow", Block(57600, 8, 0, 0), B57600, 57600, 0, 0});
    cases.push_back({"115200 two stop bits", Block(115200, 8, 0, 2), B115200, 115200, CSTOPB, 0});
    DCB checked = Block(9600, 8, 0, 0);
    // Asks for input checking while no parity is generated; only INPCK is expected to follow.
    checked.fParity = 1;
    cases.push_back({"9600 parity checked", checked, B9600, 9600, 0, INPCK});
    DCB xon = Block(19200, 8, 0, 0);
    xon.fOutX = 1;
    xon.fInX = 1;
    cases.push_back({"19200 with XON/XOFF", xon, B19200, 19200, 0, IXON | IXOFF});
    cases.push_back({"38400", Block(38400, 8, 0, 0), B38400, 38400, 0, 0});
    cases.push_back({"230400", Block(230400, 8, 0, 0), B230400, 230400, 0, 0});
    // The rate 56000 is carried out as 57600, and the read-back must tell the rate really in use.
    cases.push_back({"56000 runs at 57600", Block(56000, 8, 0, 0), B57600, 57600, 0, 0});
    // A pseudo-terminal has no modem lines; the requests must not fail the call.
    DCB lines = Block(57600, 8, 0, 0);
    lines.fDtrControl = DTR_CONTROL_HANDSHAKE;
    lines.fRtsControl = RTS_CONTROL_DISABLE;
    cases.push_back({"modem lines", lines, B57600, 57600, 0, 0});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(port->SetCommState(&c.dcb));
        termios t = Termios();
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        // Input and output speed are kept apart by termios, so both are checked.
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_EQ(t.c_cflag & (CSTOPB | CRTSCTS), c.cflag);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | INPCK), c.iflag);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u) << "no longer raw";

        DCB back;
        // Cleared so that a call which fills in nothing cannot pass.
        back.BaudRate = 0;
        ASSERT_TRUE(port->GetCommState(&back));
        EXPECT_EQ(back.BaudRate, c.rate);
        // Every case asks for 8 bits without parity, so these can be fixed values.
        EXPECT_EQ(back.ByteSize, 8);
        EXPECT_EQ(back.Parity, NOPARITY);
        EXPECT_EQ(back.StopBits, c.dcb.StopBits);
        EXPECT_EQ(back.fParity, c.dcb.fParity);
        EXPECT_EQ(back.fOutxCtsFlow, c.dcb.fOutxCtsFlow);
        EXPECT_EQ(back.fOutX, c.dcb.fOutX);
        EXPECT_EQ(back.fInX, c.dcb.fInX);
        EXPECT_EQ(back.fDtrControl, c.dcb.fDtrControl);
        EXPECT_EQ(back.fRtsControl, c.dcb.fRtsControl);
    }

    // All 20 pairs of 5 to 8 data bits with parity 0 to 4 must be accepted.
    for (BYTE size = 5; size <= 8; ++size)
        for (BYTE parity = 0; parity <= 4; ++parity) {
            DCB frame = Block(57600, size, parity, 0);
            EXPECT_TRUE(port->SetCommState(&frame)) << int(size) << " data bits, parity " << int(parity);
        }
}

TEST_F(SerialPortTest, RefusedSettingsLeaveTheTtyAsItWas) {
    // Sets a known state that differs from most refused blocks in only one field, so that field
    // must be the reason for refusal.
    DCB good = Block(57600, 8, 0, 0);
    ASSERT_TRUE(port->SetCommState(&good));
    const termios before = Termios();
    // 14400 is refused although it is a sensible rate: unlike 56000 it is not replaced by a near
    // one. A StopBits of 1 means one and a half, while 2 means two.
    struct Case {
        const char* name;
        DCB dcb;
    } cases[] = {
        {"no rate", Block(0, 8, 0, 0)},          {"unknown rate", Block(12345, 8, 0, 0)},
        {"14400", Block(14400, 8, 0, 0)},        {"4 data bits", Block(57600, 4, 0, 0)},
        {"9 data bits", Block(57600, 9, 0, 0)},  {"parity 5", Block(57600, 8, 5, 0)},
        {"1.5 stop bits", Block(57600, 8, 0, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(port->SetCommState(&c.dcb));
        termios after = Termios();
        // A block must be refused as a whole, with no part of it applied first.
        EXPECT_EQ(after.c_cflag, before.c_cflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    }
}

TEST_F(SerialPortTest, ReadTimeOuts) {
    struct Case {
        const char* name;
        // The total limit is multiplier times count plus constant: 50 * 4 + 0 gives 200 ms. The
        // interval runs only between bytes, so with nothing queued the case with 100 and 300 must
        // last about 300 ms, not 100.
        DWORD interval, multiplier, constant;
        size_t queued;
        DWORD count;
        // Set somewhat below the real limit, such as 150 for 200 ms, to allow for timer rounding.
        std::chrono::milliseconds atLeast;  // a time-out that was waited out
        std::chrono::milliseconds below;    // a count that was met, not waited out
    } cases[] = {
        {"interval MAXDWORD returns what is there", MAXDWORD, 0, 0, 3, 10, 0ms, 5s},
        {"interval MAXDWORD with nothing there", MAXDWORD, 0, 0, 0, 10, 0ms, 5s},
        {"constant waited out with what came", 0, 0, 200, 3, 10, 150ms, 10s},
        {"constant not waited out once count came", 0, 0, 10000, 3, 3, 0ms, 5s},
        {"multiplier times count", 0, 50, 0, 1, 4, 150ms, 10s},
        {"interval ends a burst", 100, 0, 0, 2, 10, 80ms, 10s},
        {"interval starts with the first byte", 100, 0, 300, 0, 5, 250ms, 10s},
        {"first byte wait returns with what is there", MAXDWORD, MAXDWORD, 10000, 2, 10, 0ms, 5s},
        {"first byte wait times out", MAXDWORD, MAXDWORD, 200, 0, 10, 150ms, 10s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetTimeouts(c.interval, c.multiplier, c.constant);
        // Each case reads all it queued, so the next begins with an empty queue. For a queued of 0
        // nothing is sent.
        std::string bytes = Pattern(c.queued);
        handheld.Send(bytes);
        // The bytes must be there before the clock starts, or their travel time would count as
        // part of the read.
        ASSERT_TRUE(WaitQueued(DWORD(c.queued)));

        auto start = Clock::now();
        // Longer than the 10 s constants in the table, so a read that wrongly waits one out fails
        // on its duration and is not reported as hung.
        auto read = Within([&] { return Read(c.count); }, 20s);
        auto took = Since(start);
        ASSERT_TRUE(read) << "the read never returned";
        EXPECT_TRUE(read->ok);
        EXPECT_EQ(read->bytes, bytes);
        EXPECT_GE(took, c.atLeast);
        EXPECT_LT(took, c.below);
    }
}

TEST_F(SerialPortTest, ReadWithoutTimeOutsWaitsForEveryByte) {
    // All three at zero switch the time-outs off, so the read may end only with all 6 bytes.
    SetTimeouts(0, 0, 0);
    handheld.Send("abc");
    ASSERT_TRUE(WaitQueued(3));
    auto read = std::async(std::launch::async, [&] { return Read(6); });
    // The second part comes only once the reader has taken the first.
    ASSERT_TRUE(WaitQueued(0));
    // Sent after the first three have left the queue, so the read must go on across two arrivals
    // and join them.
    handheld.Send("def");
    ASSERT_EQ(read.wait_for(10s), std::future_status::ready);
    ReadResult result = read.get();
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.bytes, "abcdef");
}

TEST_F(SerialPortTest, WaitCommEventWakesOnCharacters) {
    DWORD events = 0;
    ASSERT_TRUE(port->SetCommMask(0));
    // With an empty mask nothing could ever end the wait, so it must fail at once.
    EXPECT_FALSE(port->WaitCommEvent(&events)) << "a wait for no event";

    ASSERT_TRUE(port->SetCommMask(EV_RXCHAR));
    auto wait = std::async(std::launch::async, [&] {
        DWORD mask = 0;
        // A failed wait becomes 0, which cannot be mistaken for EV_RXCHAR.
        return port->WaitCommEvent(&mask) ? mask : 0u;
    });
    EXPECT_EQ(wait.wait_for(100ms), std::future_status::timeout) << "returned with nothing there";
    handheld.Send("x");
    ASSERT_EQ(wait.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(wait.get(), EV_RXCHAR);

    // A character still waiting is reported at once.
    ASSERT_TRUE(WaitQueued(1));
    // The x was never read, so this wait must look at the queue and not only at new arrivals.
    auto again = Within([&] {
        DWORD mask = 0;
        return port->WaitCommEvent(&mask) ? mask : 0u;
    });
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, EV_RXCHAR);
}

TEST_F(SerialPortTest, ClearCommErrorCountsQueuedBytesAndPurgeDropsThem) {
    handheld.Send("12345");
    ASSERT_TRUE(WaitQueued(5));
    // Starts at 1 so that the 0 below shows the call really wrote it.
    DWORD errors = 1;
    COMSTAT status;
    ASSERT_TRUE(port->ClearCommError(&errors, &status));
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(status.cbInQue, 5u);

    ASSERT_TRUE(port->PurgeComm());
    EXPECT_EQ(Queued(), 0u);
}

TEST_F(SerialPortTest, WriteFileDeliversEveryBytePastAFullQueue) {
    // Far more than a pseudo-terminal buffers, so the write has to wait for room.
    const std::string payload = Pattern(512 * 1024);
    // Has to read at the same time: with nobody emptying the queue, the write on this thread could
    // not finish.
    auto received = std::async(std::launch::async, [&] { return handheld.Receive(payload.size(), 20s); });
    DWORD written = 0;
    EXPECT_TRUE(port->WriteFile(reinterpret_cast<const BYTE*>(payload.data()), DWORD(payload.size()), &written));
    EXPECT_EQ(written, payload.size());
    // Compared as a bool so that a failure does not print half a megabyte.
    EXPECT_TRUE(received.get() == payload);
}

TEST_F(SerialPortTest, WriteTimeOutReturnsWhatFitted) {
    COMMTIMEOUTS t;
    ASSERT_TRUE(port->GetCommTimeouts(&t));
    // Only the write constant is changed, and with the handheld reading nothing, this limit is
    // what ends the write.
    t.WriteTotalTimeoutConstant = 200;
    ASSERT_TRUE(port->SetCommTimeouts(&t));
    const std::string payload = Pattern(4 * 1024 * 1024);
    auto start = Clock::now();
    auto write = Within([&] {
        DWORD written = 0;
        BOOL ok = port->WriteFile(reinterpret_cast<const BYTE*>(payload.data()), DWORD(payload.size()), &written);
        return std::make_pair(ok, written);
    });
    ASSERT_TRUE(write) << "the write never timed out";
    EXPECT_GE(Since(start), 150ms);
    // Running out of time counts as success with fewer bytes, so callers have to compare the
    // written count.
    EXPECT_TRUE(write->first);
    ASSERT_GT(write->second, 0u);
    ASSERT_LT(write->second, payload.size());
    // What was counted as written must really have gone out, in order and from the start of the
    // payload.
    EXPECT_TRUE(handheld.Receive(write->second) == payload.substr(0, write->second));
}

// One reader thread as the host's link runs it, and a writer on another thread, at once.
TEST_F(SerialPortTest, ReaderAndWriterRunTogether) {
    const std::string outgoing = Pattern(64 * 1024);
    // Reversed so that the two directions carry different data and a mix-up between them shows.
    std::string incoming = outgoing;
    std::reverse(incoming.begin(), incoming.end());
    ASSERT_TRUE(port->SetCommMask(EV_RXCHAR));
    // Makes ReadFile return at once with what is there, so the reader blocks only in
    // WaitCommEvent.
    SetTimeouts(MAXDWORD, 0, 0);

    auto reader = std::async(std::launch::async, [&] {
        std::string got;
        while (got.size() < incoming.size()) {
            DWORD events = 0;
            if (!port->WaitCommEvent(&events)) break;
            DWORD errors = 0;
            COMSTAT status;
            if (!port->ClearCommError(&errors, &status)) break;
            // Sized by the count just reported. Bytes arriving after it stay queued, and the next
            // wait reports them at once.
            std::string chunk(status.cbInQue, '\0');
            DWORD n = 0;
            if (!port->ReadFile(reinterpret_cast<BYTE*>(chunk.data()), DWORD(chunk.size()), &n)) break;
            // Only the n bytes really read are kept, should they be fewer than announced.
            got.append(chunk, 0, n);
        }
        return got;
    });
    auto writer = std::async(std::launch::async, [&] {
        for (size_t at = 0; at < outgoing.size(); at += 1000) {
            // 65536 bytes make 65 writes of 1000 and a last one of 536.
            DWORD size = DWORD(std::min<size_t>(1000, outgoing.size() - at)), written = 0;
            if (!port->WriteFile(reinterpret_cast<const BYTE*>(outgoing.data() + at), size, &written) ||
                written != size)
                return false;
        }
        return true;
    });
    auto handheldReceives = std::async(std::launch::async, [&] { return handheld.Receive(outgoing.size(), 20s); });
    // Runs on this thread while the reader, the writer and the receiving side are all active;
    // Receive and Send use opposite directions of the master.
    handheld.Send(incoming);

    bool done = reader.wait_for(20s) == std::future_status::ready;
    // Without this the reader.get below could wait for ever; closing makes the reader's calls fail
    // and its loop break.
    if (!done) port->Close();
    EXPECT_TRUE(done) << "the reader never got everything";
    EXPECT_TRUE(reader.get() == incoming);
    EXPECT_TRUE(writer.get());
    EXPECT_TRUE(handheldReceives.get() == outgoing);
}

// Runs a call on a detached thread holding its own reference to the port, so a call that never
// returns fails its test instead of hanging it.
template <class Call>
auto Background(Call call) {
    // A future from a promise does not wait in its destructor, unlike one from std::async, so a
    // failed test can leave while the call is still blocked.
    auto promise = std::make_shared<std::promise<decltype(call())>>();
    auto future = promise->get_future();
    std::thread([promise, call = std::move(call)]() mutable { promise->set_value(call()); }).detach();
    return future;
}

struct BlockingCall {
    const char* name;
    std::function<BOOL(SerialPort&)> call;
};

void PrintTo(const BlockingCall& c, std::ostream* out) {
    *out << c.name;
}

// Sets the mask itself, because a wait without one would fail at once and not block.
BOOL WaitForCharacter(SerialPort& port) {
    DWORD events = 0;
    return port.SetCommMask(EV_RXCHAR) && port.WaitCommEvent(&events);
}

// A default COMMTIMEOUTS has to mean no limit here, and nothing is sent, so only closing can end
// the read.
BOOL ReadWithoutLimit(SerialPort& port) {
    COMMTIMEOUTS none;
    BYTE buffer[16];
    DWORD got = 0;
    return port.SetCommTimeouts(&none) && port.ReadFile(buffer, sizeof buffer, &got);
}

BOOL WriteWithoutLimit(SerialPort& port) {
    COMMTIMEOUTS none;
    // Far more than the terminal buffers while nobody reads, so the write takes a part and then
    // blocks.
    std::vector<BYTE> bytes(4 * 1024 * 1024, 'w');
    DWORD written = 0;
    return port.SetCommTimeouts(&none) && port.WriteFile(bytes.data(), DWORD(bytes.size()), &written);
}

class CloseWakesTest : public SerialPortTest, public ::testing::WithParamInterface<BlockingCall> {};

TEST_P(CloseWakesTest, BlockedCallFailsPromptlyAndThePortIsFreeAtOnce) {
    // The capture copies the shared pointer, so the port outlives the test body if the call never
    // returns.
    auto call = Background([port = port, call = GetParam().call] { return call(*port); });
    // Without this check a call that fails straight away would pass for one that Close woke.
    ASSERT_EQ(call.wait_for(100ms), std::future_status::timeout) << "the call did not block";
    port->Close();
    ASSERT_EQ(call.wait_for(5s), std::future_status::ready) << "Close did not wake the call";
    // Holds for the write too, although part of its bytes had already gone out.
    EXPECT_FALSE(call.get());
    DWORD error = 0;
    // The test and perhaps the background thread still hold the old object, so Close itself must
    // give up the device and its lock.
    EXPECT_NE(SerialPort::Open("COM7", &error), nullptr) << "error " << error;
}

INSTANTIATE_TEST_SUITE_P(Calls, CloseWakesTest,
                         ::testing::Values(BlockingCall{"WaitCommEvent", WaitForCharacter},
                                           BlockingCall{"ReadFile", ReadWithoutLimit},
                                           BlockingCall{"WriteFile", WriteWithoutLimit}),
                         [](const auto& info) { return std::string(info.param.name); });

// The handheld's side of a pseudo-terminal can go away, which a real port never does; waits must
// then neither report characters nor spin.
class HangUpTest : public SerialPortTest, public ::testing::WithParamInterface<BlockingCall> {};

// After the hang-up poll reports the descriptor as ready each time, so a plain wait loop would
// turn without pause; this measures that it does not.
TEST_P(HangUpTest, WaitsWithoutSpinningUntilClose) {
    handheld.HangUp();
    auto call = Background([port = port, call = GetParam().call] {
        // Taken inside the lambda because the clock counts only the thread that calls it.
        auto cpu = ThreadCpuTime();
        BOOL ok = call(*port);
        return std::make_pair(ok, ThreadCpuTime() - cpu);
    });
    ASSERT_EQ(call.wait_for(300ms), std::future_status::timeout) << "returned after the hang-up";
    // The hang-up must look like an empty queue; Queued would give the largest DWORD if the call
    // failed.
    EXPECT_EQ(Queued(), 0u);
    port->Close();
    ASSERT_EQ(call.wait_for(5s), std::future_status::ready);
    auto [ok, cpu] = call.get();
    EXPECT_FALSE(ok);
    // The call is blocked for about 300 ms, and a spinning wait would use nearly all of that as
    // processor time.
    EXPECT_LT(cpu, 100ms) << "the wait kept the processor busy";
}

INSTANTIATE_TEST_SUITE_P(Calls, HangUpTest,
                         ::testing::Values(BlockingCall{"WaitCommEvent", WaitForCharacter},
                                           BlockingCall{"ReadFile", ReadWithoutLimit}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SerialPortTest, ReadTimeOutStillEndsAfterAHangUp) {
    // A total limit of 200 ms whatever the count. The hang-up must neither shorten it nor turn the
    // time-out into an error.
    SetTimeouts(0, 0, 200);
    handheld.HangUp();
    auto start = Clock::now();
    auto read = Within([&] { return Read(4); });
    ASSERT_TRUE(read);
    // An ordinary time-out: success with no bytes.
    EXPECT_TRUE(read->ok);
    EXPECT_EQ(read->bytes, "");
    EXPECT_GE(Since(start), 150ms);
}

TEST_F(SerialPortTest, EveryCallFailsAfterClose) {
    // Set up so that none of the calls below would block if it ignored the closing.
    SetTimeouts(MAXDWORD, 0, 0);
    ASSERT_TRUE(port->SetCommMask(EV_RXCHAR));
    // With a character queued, both WaitCommEvent and ReadFile would succeed at once on an open
    // port.
    handheld.Send("z");
    ASSERT_TRUE(WaitQueued(1));
    // Both calls work while the port is open, so the failure checked below comes from the closing
    // and not from the pseudo-terminal.
    ASSERT_TRUE(port->EscapeCommFunction(SETIR));
    ASSERT_TRUE(port->EscapeCommFunction(CLRIR));
    port->Close();
    port->Close();  // twice is harmless

    EXPECT_FALSE(port->IsOpen());
    EXPECT_EQ(port->Descriptor(), -1);
    DCB dcb;
    COMMTIMEOUTS timeouts;
    BYTE byte = 0;
    DWORD n = 0, events = 0, errors = 0;
    COMSTAT status;
    // Every entry must answer FALSE on the closed port. The lambdas refer to the locals above, and
    // the name tells which call failed.
    std::pair<const char*, std::function<BOOL()>> calls[] = {
        {"GetCommState", [&] { return port->GetCommState(&dcb); }},
        {"SetCommState", [&] { return port->SetCommState(&dcb); }},
        {"GetCommTimeouts", [&] { return port->GetCommTimeouts(&timeouts); }},
        {"SetCommTimeouts", [&] { return port->SetCommTimeouts(&timeouts); }},
        {"ReadFile", [&] { return port->ReadFile(&byte, 1, &n); }},
        {"WriteFile", [&] { return port->WriteFile(&byte, 1, &n); }},
        {"SetCommMask", [&] { return port->SetCommMask(EV_RXCHAR); }},
        {"WaitCommEvent", [&] { return port->WaitCommEvent(&events); }},
        {"ClearCommError", [&] { return port->ClearCommError(&errors, &status); }},
        {"EscapeCommFunction", [&] { return port->EscapeCommFunction(SETIR); }},
        {"PurgeComm", [&] { return port->PurgeComm(); }},
    };
    for (auto& [name, call] : calls) EXPECT_FALSE(call()) << name;
}

}  // namespace
