// A handheld on a COM port: the port opened at 57600 bit/s, LINK_READY first, and an event thread
// that reads packets whenever characters arrive.
#pragma once

#include <atomic>
#include <memory>

#include "handheld_install.h"
#include "serial_port.h"
#include "stream.h"

class CSerialStream : public CStream {
public:
    // `install`, when given, is offered each HotSync wake-up before the main window hears of it.
    static std::shared_ptr<CSerialStream> Create(HWND mainWindow, std::shared_ptr<UserRecord> user, DWORD port,
                                                 LogSettings log, HandheldInstall* install = nullptr);

    int Read(BYTE* buffer, int count) override;
    int Write(const BYTE* buffer, int count) override;
    void SetReadTimeout(DWORD milliseconds) override;
    void SetWriteTimeout(DWORD milliseconds) override;
    void SetBaudRate(DWORD rate) override;
    void SetHardwareFlowControl(BOOL on) override;
    BOOL Open() override;
    int GetHandle() const override;
    DWORD GetPortNumber() const override { return m_port; }

    // Drops the line's input until one read time-out has passed without a byte, but for no longer
    // than DRAIN_LIMIT_MS: a line that never goes quiet is purged and read again.
    void Drain() override;

    // Read and write time-outs set at opening.
    static constexpr DWORD READ_TIMEOUT_MS = 1000;
    static constexpr DWORD WRITE_TIMEOUT_MS = 30000;
    static constexpr DWORD DRAIN_LIMIT_MS = 3000;

protected:
    CSerialStream(HWND mainWindow, std::shared_ptr<UserRecord> user, DWORD port, LogSettings log,
                  HandheldInstall* install);
    void CloseTransport() override;
    // The install first, with the port's settings put back afterwards; else the main window.
    void OnHotSyncSeen() override;

private:
    static void EventThread(std::shared_ptr<CSerialStream> link, std::shared_ptr<SerialPort> port);
    std::shared_ptr<SerialPort> Port() const;
    // Up to `room` bytes: what waits in the port, or else the next byte within the read time-out.
    // 0 when the line is silent, -1 when the port cannot be read.
    int ReadAvailable(SerialPort& port, BYTE* to, DWORD room);

    const DWORD m_port;
    HandheldInstall* const m_install;
    mutable std::mutex m_portMutex;
    std::shared_ptr<SerialPort> m_handle;
    std::atomic<bool> m_silent{false};  // the last byte asked for did not come within the time-out
    // What one read brought beyond what was asked; the reading thread's alone.
    std::unique_ptr<BYTE[]> m_in;
    size_t m_inStart = 0, m_inEnd = 0;
};
