// Serial ports as the system's programs use them: COM port names resolved to tty devices, the
// settings block mapped onto termios, per-request time-outs, waits for received characters,
// error state and queue counts. A port is held exclusively while open.
//
// COM<n> resolves to the symlink <settings folder>/tavolin/ports/COM<n> (see config_home.h) if present, else to
// /dev/ttyS<n-1>. Names may be written "COM3", "COM3:" or "\\.\COM3".
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "runtime.h"

// The settings block; only the fields the system uses.
struct DCB {
    DWORD BaudRate = 9600;
    DWORD fBinary : 1 = 1;
    DWORD fParity : 1 = 0;
    DWORD fOutxCtsFlow : 1 = 0;
    DWORD fOutxDsrFlow : 1 = 0;
    DWORD fDtrControl : 2 = 1;
    DWORD fDsrSensitivity : 1 = 0;
    DWORD fTXContinueOnXoff : 1 = 0;
    DWORD fOutX : 1 = 0;
    DWORD fInX : 1 = 0;
    DWORD fErrorChar : 1 = 0;
    DWORD fNull : 1 = 0;
    DWORD fRtsControl : 2 = 1;
    DWORD fAbortOnError : 1 = 0;
    BYTE ByteSize = 8;
    BYTE Parity = 0;    // NOPARITY
    BYTE StopBits = 0;  // ONESTOPBIT
};

#define NOPARITY 0
#define ONESTOPBIT 0
#define DTR_CONTROL_DISABLE 0
#define DTR_CONTROL_ENABLE 1
#define DTR_CONTROL_HANDSHAKE 2
#define RTS_CONTROL_DISABLE 0
#define RTS_CONTROL_ENABLE 1
#define RTS_CONTROL_HANDSHAKE 2
#define MAXDWORD 0xFFFFFFFFu

struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout = 0;
    DWORD ReadTotalTimeoutMultiplier = 0;
    DWORD ReadTotalTimeoutConstant = 0;
    DWORD WriteTotalTimeoutMultiplier = 0;
    DWORD WriteTotalTimeoutConstant = 0;
};

struct COMSTAT {
    DWORD cbInQue = 0;
    DWORD cbOutQue = 0;
};

#define EV_RXCHAR 0x0001u
#define CE_RXOVER 0x0001u
#define CE_OVERRUN 0x0002u
#define CE_RXPARITY 0x0004u
#define CE_FRAME 0x0008u
#define CE_BREAK 0x0010u

#define PURGE_TXCLEAR 0x0004u
#define PURGE_RXCLEAR 0x0008u

// Escape functions.
#define SETIR 10u
#define CLRIR 11u

#define ERROR_PORT_NOT_FOUND 2u     // as ERROR_FILE_NOT_FOUND
#define ERROR_PORT_ACCESS_DENIED 5u  // as ERROR_ACCESS_DENIED: held by someone else
#define ERROR_PORT_CLOSED 6u         // as ERROR_INVALID_HANDLE
#define ERROR_PORT_IO 1117u          // as ERROR_IO_DEVICE

class SerialPort {
public:
    // The device a COM port name resolves to, or empty when the name is no COM port.
    static std::string ResolveComPortName(const std::string& name);
    // Opens the port raw, 8N1, exclusively (flock and TIOCEXCL); null with `error` set on failure.
    // A port held by another program fails at once with ERROR_PORT_ACCESS_DENIED.
    static std::shared_ptr<SerialPort> Open(const std::string& name, DWORD* error = nullptr);

    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Closes the descriptor and wakes every thread waiting in Read, Write or WaitCommEvent;
    // they return failure, and every later call fails.
    void Close();
    bool IsOpen() const;

    BOOL GetCommState(DCB* dcb);
    // Maps the block onto termios: baud rate, CS8/parity/stop bits, raw mode, CRTSCTS for
    // fOutxCtsFlow. Modem-line requests a device does not support (a pseudo-terminal) are ignored.
    BOOL SetCommState(const DCB* dcb);
    BOOL GetCommTimeouts(COMMTIMEOUTS* timeouts);
    BOOL SetCommTimeouts(const COMMTIMEOUTS* timeouts);
    // As the system's ReadFile on a port with these time-outs: interval MAXDWORD with zero
    // totals returns at once with what is there; all zero waits until `count` bytes arrive;
    // otherwise waits at most multiplier * count + constant ms in all, and between bytes at most
    // the interval (0: no interval limit). FALSE on an error or a closed port.
    BOOL ReadFile(BYTE* buffer, DWORD count, DWORD* read);
    // Writes all bytes, waiting at most multiplier * count + constant ms (0 and 0: no limit).
    BOOL WriteFile(const BYTE* buffer, DWORD count, DWORD* written);
    BOOL SetCommMask(DWORD mask);
    // Waits until an event of the mask happens (EV_RXCHAR: a character is waiting). FALSE when
    // the port is closed meanwhile.
    BOOL WaitCommEvent(DWORD* eventMask);
    // Reports and clears the error state; the queue counts of input and output.
    BOOL ClearCommError(DWORD* errors, COMSTAT* status);
    // SETIR and CLRIR are accepted and do nothing: Linux has no infrared mode switch for a tty.
    BOOL EscapeCommFunction(DWORD function);
    // Drops what is queued: PURGE_RXCLEAR the input, PURGE_TXCLEAR the output.
    BOOL PurgeComm(DWORD flags = PURGE_RXCLEAR | PURGE_TXCLEAR);

    int Descriptor() const;  // -1 once closed

    // Keeps the descriptor open, across Close, for code that writes on it itself (an install
    // library); Close still frees the port for others and wakes waiters. -1 when already closed.
    class Hold {
    public:
        explicit Hold(SerialPort& port);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        int Descriptor() const { return fd; }

    protected:
        SerialPort& m_port;
        int fd = -1;
        int wakeFd = -1;
    };
    const std::string& DevicePath() const { return m_device; }

private:
    class Use;  // a call in progress: the descriptors stay open until the last one has ended
    struct ErrorCounts {
        int frame = 0, overrun = 0, parity = 0, brk = 0, bufOverrun = 0;
    };

    SerialPort(int fd, int wakeFd, std::string device);
    void CloseDescriptors();  // with m_mutex held

    std::string m_device;
    mutable std::mutex m_mutex;  // the descriptors, the count of calls inside, time-outs and mask
    int m_fd;
    int m_wakeFd;  // written by Close to wake poll()
    int m_users = 0;
    std::atomic<bool> m_closed{false};
    COMMTIMEOUTS m_timeouts;
    DWORD m_mask = 0;
    std::mutex m_stateMutex;  // one settings change at a time
    DWORD m_dtrControl = DTR_CONTROL_ENABLE;
    DWORD m_rtsControl = RTS_CONTROL_ENABLE;
    ErrorCounts m_errorCounts;  // line error counters already reported
};
