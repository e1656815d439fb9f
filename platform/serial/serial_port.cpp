#include "serial_port.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <optional>
#include <strings.h>

#include "config_home.h"

namespace {

using Clock = std::chrono::steady_clock;

// The kernel's "no such ioctl" code, which can leak out of some tty drivers.
constexpr int kENOIOCTLCMD = 515;

// A pseudo-terminal whose other side has gone reports POLLHUP for ever; waits then look again at
// this pace instead of spinning on poll.
constexpr int kHangUpTickMs = 50;

// A rate is taken as the nearest standard speed when within the tolerance of a UART (3 %), so
// 56000 runs at 57600 but 14400 or 128000 are refused.
constexpr DWORD kRateTolerancePercent = 3;

struct Speed {
    DWORD rate;
    speed_t code;
};

constexpr Speed kSpeeds[] = {
    {50, B50},         {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},       {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},     {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},   {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000}, {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

bool SpeedFor(DWORD rate, speed_t* code) {
    if (rate == 0) return false;
    const Speed* best = nullptr;
    uint64_t bestDistance = UINT64_MAX;
    for (const Speed& speed : kSpeeds) {
        uint64_t distance = speed.rate > rate ? speed.rate - rate : rate - speed.rate;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = &speed;
        }
    }
    if (bestDistance * 100 > uint64_t(rate) * kRateTolerancePercent) return false;
    *code = best->code;
    return true;
}

DWORD RateOf(speed_t code) {
    for (const Speed& speed : kSpeeds)
        if (speed.code == code) return speed.rate;
    return 0;
}

// Pseudo-terminals and some adapters have no modem lines; that is no reason to fail.
bool LineRequestUnsupported(int error) {
    return error == ENOTTY || error == EINVAL || error == kENOIOCTLCMD;
}

int MillisUntil(Clock::time_point when) {
    auto left = when - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return int(std::min<int64_t>(ms, INT_MAX));
}

// -1 means no limit.
int EarlierTimeout(int a, int b) {
    if (a < 0) return b;
    if (b < 0) return a;
    return std::min(a, b);
}

}  // namespace

SerialPort::Hold::Hold(SerialPort& port) : m_port(port) {
    std::lock_guard lock(port.m_mutex);
    if (port.m_closed) return;
    ++port.m_users;
    fd = port.m_fd;
    wakeFd = port.m_wakeFd;
}

SerialPort::Hold::~Hold() {
    if (fd < 0) return;
    std::lock_guard lock(m_port.m_mutex);
    if (--m_port.m_users == 0 && m_port.m_closed) m_port.CloseDescriptors();
}

class SerialPort::Use : public Hold {
public:
    using Hold::Hold;
    using Hold::fd;
    using Hold::wakeFd;
    explicit operator bool() const { return fd >= 0; }

    // Waits until the port shows one of `events` or the time-out passes (-1: none). Returns the
    // port's poll events (0 when it was not watched or nothing came), or -1 once the port is
    // closed. A port that has hung up is not watched; the caller looks again at a slow pace.
    int Wait(short events, int timeoutMs, bool hungUp) const {
        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {fd, events, 0}};
        const bool watchPort = events != 0 && !hungUp;
        if (hungUp) timeoutMs = EarlierTimeout(timeoutMs, kHangUpTickMs);
        int ready = poll(fds, watchPort ? 2 : 1, timeoutMs);
        if (ready < 0) return errno == EINTR ? 0 : -1;
        if (fds[0].revents) return -1;
        return watchPort ? fds[1].revents : 0;
    }
};

std::string SerialPort::ResolveComPortName(const std::string& name) {
    std::string rest = name;
    if (rest.rfind("\\\\.\\", 0) == 0) rest.erase(0, 4);
    if (!rest.empty() && rest.back() == ':') rest.pop_back();
    if (rest.size() < 4 || strncasecmp(rest.c_str(), "COM", 3) != 0) return {};
    std::string digits = rest.substr(3);
    if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return {};
    unsigned long number = std::stoul(digits);
    if (number < 1) return {};

    std::string config = TavolinConfigHome();
    if (!config.empty()) {
        std::string link = config + "/tavolin/ports/COM" + std::to_string(number);
        struct stat info;
        // A link to a missing device means that device is unplugged, not that ttyS is meant.
        if (lstat(link.c_str(), &info) == 0) return link;
    }
    return "/dev/ttyS" + std::to_string(number - 1);
}

std::shared_ptr<SerialPort> SerialPort::Open(const std::string& name, DWORD* error) {
    auto fail = [error](DWORD code) {
        if (error) *error = code;
        return std::shared_ptr<SerialPort>();
    };
    std::string device = ResolveComPortName(name);
    if (device.empty()) return fail(ERROR_PORT_NOT_FOUND);

    int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        switch (errno) {
        case ENOENT:
        case ENXIO:
        case ENODEV:
        case ENOTDIR:
            return fail(ERROR_PORT_NOT_FOUND);
        case EACCES:
        case EPERM:
        case EBUSY:  // another program holds it with TIOCEXCL
            return fail(ERROR_PORT_ACCESS_DENIED);
        default:
            return fail(ERROR_PORT_IO);
        }
    }
    auto failClosing = [&](DWORD code) {
        close(fd);
        return fail(code);
    };
    if (!isatty(fd)) return failClosing(ERROR_PORT_NOT_FOUND);
    // The lock belongs to this open file description, so a second open in this process conflicts
    // as well: a port is never opened twice.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return failClosing(ERROR_PORT_ACCESS_DENIED);
    // Pseudo-terminals may refuse it; the lock above still keeps our own programs apart.
    ioctl(fd, TIOCEXCL);

    termios settings;
    if (tcgetattr(fd, &settings) != 0) return failClosing(ERROR_PORT_IO);
    // Raw 8N1, keeping the device's speed until the program sets one.
    speed_t in = cfgetispeed(&settings), out = cfgetospeed(&settings);
    cfmakeraw(&settings);
    settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    cfsetispeed(&settings, in);
    cfsetospeed(&settings, out);
    if (tcsetattr(fd, TCSANOW, &settings) != 0) return failClosing(ERROR_PORT_IO);

    int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) return failClosing(ERROR_PORT_IO);

    std::shared_ptr<SerialPort> port(new SerialPort(fd, wakeFd, std::move(device)));
    serial_icounter_struct counts{};
    if (ioctl(fd, TIOCGICOUNT, &counts) == 0)
        port->m_errorCounts = {counts.frame, counts.overrun, counts.parity, counts.brk, counts.buf_overrun};
    if (error) *error = 0;
    return port;
}

SerialPort::SerialPort(int fd, int wakeFd, std::string device)
    : m_device(std::move(device)), m_fd(fd), m_wakeFd(wakeFd) {}

SerialPort::~SerialPort() {
    std::lock_guard lock(m_mutex);
    m_closed = true;
    CloseDescriptors();
}

void SerialPort::CloseDescriptors() {
    if (m_fd >= 0) {
        // The exclusive flag outlives our descriptor on a pseudo-terminal; hand the port back.
        ioctl(m_fd, TIOCNXCL);
        close(m_fd);
        m_fd = -1;
    }
    if (m_wakeFd >= 0) {
        close(m_wakeFd);
        m_wakeFd = -1;
    }
}

void SerialPort::Close() {
    std::lock_guard lock(m_mutex);
    if (m_closed.exchange(true)) return;
    // The counter stays non-zero, so every waiter sees it now and later.
    uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = write(m_wakeFd, &one, sizeof one);
    // Free the port at once, so it can be opened again while woken threads are still leaving.
    flock(m_fd, LOCK_UN);
    ioctl(m_fd, TIOCNXCL);
    // Threads still inside a call poll these descriptors; the last of them closes them, so none
    // of them ever sees a number already given to another file.
    if (m_users == 0) CloseDescriptors();
}

bool SerialPort::IsOpen() const {
    return !m_closed;
}

int SerialPort::Descriptor() const {
    std::lock_guard lock(m_mutex);
    return m_closed ? -1 : m_fd;
}

BOOL SerialPort::GetCommState(DCB* dcb) {
    if (!dcb) return FALSE;
    Use use(*this);
    if (!use) return FALSE;
    std::lock_guard lock(m_stateMutex);
    termios settings;
    if (tcgetattr(use.fd, &settings) != 0) return FALSE;

    DCB state;
    state.BaudRate = RateOf(cfgetospeed(&settings));
    state.fBinary = 1;
    state.fParity = (settings.c_iflag & INPCK) ? 1 : 0;
    state.fOutxCtsFlow = (settings.c_cflag & CRTSCTS) ? 1 : 0;
    state.fOutX = (settings.c_iflag & IXON) ? 1 : 0;
    state.fInX = (settings.c_iflag & IXOFF) ? 1 : 0;
    state.fDtrControl = m_dtrControl;
    state.fRtsControl = m_rtsControl;
    switch (settings.c_cflag & CSIZE) {
    case CS5: state.ByteSize = 5; break;
    case CS6: state.ByteSize = 6; break;
    case CS7: state.ByteSize = 7; break;
    default: state.ByteSize = 8; break;
    }
    if (!(settings.c_cflag & PARENB))
        state.Parity = 0;
    else if (settings.c_cflag & CMSPAR)
        state.Parity = (settings.c_cflag & PARODD) ? 3 : 4;  // mark, space
    else
        state.Parity = (settings.c_cflag & PARODD) ? 1 : 2;  // odd, even
    state.StopBits = (settings.c_cflag & CSTOPB) ? 2 : ONESTOPBIT;
    *dcb = state;
    return TRUE;
}

BOOL SerialPort::SetCommState(const DCB* dcb) {
    if (!dcb) return FALSE;
    Use use(*this);
    if (!use) return FALSE;

    speed_t speed;
    if (!SpeedFor(dcb->BaudRate, &speed)) return FALSE;
    tcflag_t size;
    switch (dcb->ByteSize) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    default: return FALSE;
    }
    tcflag_t parity;
    switch (dcb->Parity) {
    case 0: parity = 0; break;
    case 1: parity = PARENB | PARODD; break;
    case 2: parity = PARENB; break;
    case 3: parity = PARENB | CMSPAR | PARODD; break;
    case 4: parity = PARENB | CMSPAR; break;
    default: return FALSE;
    }
    // One and a half stop bits has no termios form.
    if (dcb->StopBits != ONESTOPBIT && dcb->StopBits != 2) return FALSE;

    std::lock_guard lock(m_stateMutex);
    termios settings;
    if (tcgetattr(use.fd, &settings) != 0) return FALSE;
    cfmakeraw(&settings);
    settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    settings.c_cflag |= size | parity | CLOCAL | CREAD;
    if (dcb->StopBits == 2) settings.c_cflag |= CSTOPB;
    if (dcb->fOutxCtsFlow) settings.c_cflag |= CRTSCTS;
    settings.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    if (dcb->fOutX) settings.c_iflag |= IXON;
    if (dcb->fInX) settings.c_iflag |= IXOFF;
    if (dcb->fParity) settings.c_iflag |= INPCK;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    cfsetispeed(&settings, speed);
    cfsetospeed(&settings, speed);
    if (tcsetattr(use.fd, TCSANOW, &settings) != 0) return FALSE;

    auto setLine = [&](int line, bool on) {
        if (ioctl(use.fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0) return true;
        return LineRequestUnsupported(errno);
    };
    if (!setLine(TIOCM_DTR, dcb->fDtrControl != DTR_CONTROL_DISABLE)) return FALSE;
    if (!setLine(TIOCM_RTS, dcb->fRtsControl != RTS_CONTROL_DISABLE)) return FALSE;
    m_dtrControl = dcb->fDtrControl;
    m_rtsControl = dcb->fRtsControl;
    return TRUE;
}

BOOL SerialPort::GetCommTimeouts(COMMTIMEOUTS* timeouts) {
    if (!timeouts) return FALSE;
    std::lock_guard lock(m_mutex);
    if (m_closed) return FALSE;
    *timeouts = m_timeouts;
    return TRUE;
}

BOOL SerialPort::SetCommTimeouts(const COMMTIMEOUTS* timeouts) {
    if (!timeouts) return FALSE;
    std::lock_guard lock(m_mutex);
    if (m_closed) return FALSE;
    m_timeouts = *timeouts;
    return TRUE;
}

BOOL SerialPort::ReadFile(BYTE* buffer, DWORD count, DWORD* read) {
    if (read) *read = 0;
    Use use(*this);
    if (!use || (count > 0 && !buffer)) return FALSE;
    COMMTIMEOUTS timeouts;
    {
        std::lock_guard lock(m_mutex);
        timeouts = m_timeouts;
    }
    const DWORD interval = timeouts.ReadIntervalTimeout;
    const bool atOnce =
        interval == MAXDWORD && timeouts.ReadTotalTimeoutMultiplier == 0 && timeouts.ReadTotalTimeoutConstant == 0;
    // Waits up to the constant for a first byte, then returns with what is there.
    const bool firstByte = interval == MAXDWORD && timeouts.ReadTotalTimeoutMultiplier == MAXDWORD &&
                           timeouts.ReadTotalTimeoutConstant > 0 && timeouts.ReadTotalTimeoutConstant < MAXDWORD;
    const uint64_t total = firstByte ? timeouts.ReadTotalTimeoutConstant
                                     : uint64_t(timeouts.ReadTotalTimeoutMultiplier) * count +
                                           timeouts.ReadTotalTimeoutConstant;
    std::optional<Clock::time_point> deadline;
    if (!atOnce && total > 0) deadline = Clock::now() + std::chrono::milliseconds(total);
    const bool intervalLimit = !atOnce && !firstByte && interval > 0;

    DWORD got = 0;
    Clock::time_point lastByte{};
    bool hungUp = false;
    BOOL result = TRUE;
    while (got < count) {
        ssize_t n = ::read(use.fd, buffer + got, count - got);
        if (n > 0) {
            got += DWORD(n);
            lastByte = Clock::now();
            if (firstByte) break;
            continue;
        }
        if (n == 0) {
            hungUp = true;  // the other side of a pseudo-terminal has gone
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN) {
            result = FALSE;
            break;
        }
        if (atOnce) break;
        int timeout = deadline ? MillisUntil(*deadline) : -1;
        if (intervalLimit && got > 0)
            timeout = EarlierTimeout(timeout, MillisUntil(lastByte + std::chrono::milliseconds(interval)));
        if (timeout == 0) break;
        int events = use.Wait(POLLIN, timeout, hungUp);
        if (events < 0) {
            result = FALSE;
            break;
        }
        if (events & (POLLHUP | POLLERR | POLLNVAL)) hungUp = true;
    }
    if (read) *read = got;
    return result;
}

BOOL SerialPort::WriteFile(const BYTE* buffer, DWORD count, DWORD* written) {
    if (written) *written = 0;
    Use use(*this);
    if (!use || (count > 0 && !buffer)) return FALSE;
    COMMTIMEOUTS timeouts;
    {
        std::lock_guard lock(m_mutex);
        timeouts = m_timeouts;
    }
    const uint64_t total =
        uint64_t(timeouts.WriteTotalTimeoutMultiplier) * count + timeouts.WriteTotalTimeoutConstant;
    std::optional<Clock::time_point> deadline;
    if (total > 0) deadline = Clock::now() + std::chrono::milliseconds(total);

    DWORD done = 0;
    bool hungUp = false;
    BOOL result = TRUE;
    while (done < count) {
        ssize_t n = ::write(use.fd, buffer + done, count - done);
        if (n > 0) {
            done += DWORD(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            result = FALSE;
            break;
        }
        int timeout = deadline ? MillisUntil(*deadline) : -1;
        if (timeout == 0) break;
        int events = use.Wait(POLLOUT, timeout, hungUp);
        if (events < 0) {
            result = FALSE;
            break;
        }
        if (events & (POLLHUP | POLLERR | POLLNVAL)) hungUp = true;
    }
    if (written) *written = done;
    return result;
}

BOOL SerialPort::SetCommMask(DWORD mask) {
    std::lock_guard lock(m_mutex);
    if (m_closed) return FALSE;
    m_mask = mask;
    return TRUE;
}

BOOL SerialPort::WaitCommEvent(DWORD* eventMask) {
    if (eventMask) *eventMask = 0;
    Use use(*this);
    if (!use) return FALSE;
    DWORD mask;
    {
        std::lock_guard lock(m_mutex);
        mask = m_mask;
    }
    if (mask == 0) return FALSE;
    const bool characters = (mask & EV_RXCHAR) != 0;
    // Other events never happen here; such a wait lasts until Close.
    bool hungUp = false;
    for (;;) {
        if (characters) {
            int queued = 0;
            if (ioctl(use.fd, FIONREAD, &queued) == 0 && queued > 0) {
                if (eventMask) *eventMask = EV_RXCHAR;
                return TRUE;
            }
        }
        int events = use.Wait(characters ? POLLIN : 0, -1, hungUp);
        if (events < 0) return FALSE;
        // Data found by poll is returned above at once. If the next look finds nothing, the port
        // has hung up (it then answers every poll at once), so from here on look at a slow pace.
        if (events != 0) hungUp = true;
    }
}

BOOL SerialPort::ClearCommError(DWORD* errors, COMSTAT* status) {
    if (errors) *errors = 0;
    if (status) *status = COMSTAT{};
    Use use(*this);
    if (!use) return FALSE;
    DWORD found = 0;
    serial_icounter_struct counts{};
    if (ioctl(use.fd, TIOCGICOUNT, &counts) == 0) {
        std::lock_guard lock(m_stateMutex);
        ErrorCounts& seen = m_errorCounts;
        if (counts.frame != seen.frame) found |= CE_FRAME;
        if (counts.overrun != seen.overrun) found |= CE_OVERRUN;
        if (counts.parity != seen.parity) found |= CE_RXPARITY;
        if (counts.brk != seen.brk) found |= CE_BREAK;
        if (counts.buf_overrun != seen.bufOverrun) found |= CE_RXOVER;
        seen = {counts.frame, counts.overrun, counts.parity, counts.brk, counts.buf_overrun};
    }
    if (errors) *errors = found;
    // A pseudo-terminal that has hung up answers no queue query: nothing is waiting then.
    int queued = 0;
    if (status && ioctl(use.fd, FIONREAD, &queued) == 0 && queued > 0) status->cbInQue = DWORD(queued);
    queued = 0;
    if (status && ioctl(use.fd, TIOCOUTQ, &queued) == 0 && queued > 0) status->cbOutQue = DWORD(queued);
    return TRUE;
}

BOOL SerialPort::EscapeCommFunction(DWORD function) {
    if (!IsOpen()) return FALSE;
    return function == SETIR || function == CLRIR;
}

BOOL SerialPort::PurgeComm(DWORD flags) {
    Use use(*this);
    if (!use) return FALSE;
    const bool input = flags & PURGE_RXCLEAR, output = flags & PURGE_TXCLEAR;
    if (!input && !output) return TRUE;
    return tcflush(use.fd, input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH) == 0;
}
