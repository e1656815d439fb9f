// A link over memory, at the same seam as a port or a socket: tests feed it bytes as a handheld
// would send them and read back what the host wrote to it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "packet_bytes.h"
#include "stream.h"

class TestLink : public CStream {
public:
    // `user` is not owned: the test keeps it alive.
    static std::shared_ptr<TestLink> Create(UserRecord* user = nullptr, HWND mainWindow = nullptr,
                                            LogSettings log = {});
    static std::shared_ptr<TestLink> Create(std::shared_ptr<UserRecord> user, HWND mainWindow, LogSettings log);

    // Bytes that later reads return; reads of an empty link return 0 at once.
    void Feed(const Bytes& bytes);
    // Bytes fed but not read yet.
    size_t Pending() const;
    // Everything written to the link so far.
    Bytes Written() const;
    // Splits what was written into whole packets (short and extended forms).
    std::vector<Bytes> WrittenPackets() const;
    // Waits until at least `count` whole packets were written.
    bool WaitForPackets(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    void ClearWritten();

    int Read(BYTE* buffer, int count) override;
    int Write(const BYTE* buffer, int count) override;
    void SetHardwareFlowControl(BOOL on) override { m_flowControl = on; }

    BOOL FlowControl() const { return m_flowControl; }
    int HotSyncSeen() const { return m_hotSyncSeen; }
    void OnHotSyncSeen() override { ++m_hotSyncSeen; }
    // As a COM port link would report; 0 (a network link) unless set.
    void SetPortNumber(DWORD port) { m_port = port; }
    DWORD GetPortNumber() const override { return m_port; }

protected:
    using CStream::CStream;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_written;
    std::deque<BYTE> m_input;
    Bytes m_output;
    BOOL m_flowControl = TRUE;
    int m_hotSyncSeen = 0;
    DWORD m_port = 0;
};

// A record the caller keeps alive, handed to code that shares ownership.
std::shared_ptr<UserRecord> Unowned(UserRecord* user);
