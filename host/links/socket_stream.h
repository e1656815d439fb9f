// A handheld's TCP connection, read by a thread of its own.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "stream.h"

class CSocketStream : public CStream {
public:
    // Takes over the accepted connection `fd` and starts the reader thread once opened.
    static std::shared_ptr<CSocketStream> Create(int fd, HWND mainWindow, std::shared_ptr<UserRecord> user,
                                                 LogSettings log);
    ~CSocketStream() override;

    int Read(BYTE* buffer, int count) override;
    int Write(const BYTE* buffer, int count) override;
    // Names the link after the peer's address, opens the log and starts reading. FALSE, with the
    // connection closed, when no thread can be started to read it.
    BOOL Open() override;
    // Discards what has arrived already, without waiting for more.
    void Drain() override;
    int GetHandle() const override { return m_fd; }

    bool IsClosed() const { return m_closed.load(); }
    // The peer's TCP port, once opened.
    unsigned PeerPort() const { return m_peerPort; }

protected:
    CSocketStream(int fd, HWND mainWindow, std::shared_ptr<UserRecord> user, LogSettings log);
    void CloseTransport() override;
    // Runs on the reader thread when the peer has closed the connection.
    virtual void OnConnectionEnded();

private:
    static void ReaderThread(std::shared_ptr<CSocketStream> link);

    const int m_fd;
    std::atomic<bool> m_closed{false};
    unsigned m_peerPort = 0;
};
