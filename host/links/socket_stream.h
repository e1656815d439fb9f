// A handheld's TCP connection, read by a thread of its own. What its peer cannot take at once
// waits in a bounded queue (outgoing_queue.h), so only the thread that reads another peer ever
// waits for this one.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "outgoing_queue.h"
#include "stream.h"

class CSocketStream : public CStream {
public:
    // Takes over the accepted connection `fd` and starts the reader thread once opened.
    static std::shared_ptr<CSocketStream> Create(int fd, HWND mainWindow, std::shared_ptr<UserRecord> user,
                                                 LogSettings log, SendLimits limits = {});
    ~CSocketStream() override;

    int Read(BYTE* buffer, int count) override;
    int Write(const BYTE* buffer, int count) override;
    void WritePackets(const BYTE* const* packets, size_t count, DWORD userId) override;
    // Names the link after the peer's address and port, opens the log and starts reading. FALSE, with the
    // connection closed, when no thread can be started to read it.
    BOOL Open() override;
    // Discards what has arrived already, without waiting for more.
    void Drain() override;
    int GetHandle() const override { return m_fd; }

    bool IsClosed() const { return m_closed.load(); }
    // The peer's TCP port, once opened.
    unsigned PeerPort() const { return m_peerPort; }
    // Set once opened: the peer's address is not one of 127.0.0.0/8.
    bool FromAnotherMachine() const override { return m_fromAnotherMachine; }
    std::string PeerAddress() const override { return m_peerAddress; }
    bool SendsWithoutWaiting() const override { return true; }
    // Bytes waiting for the peer to read them.
    size_t QueuedBytes() const { return m_outgoing.QueuedBytes(); }

protected:
    CSocketStream(int fd, HWND mainWindow, std::shared_ptr<UserRecord> user, LogSettings log, SendLimits limits);
    void SendPieces(const iovec* parts, int count) override;
    BYTE* ReadPacketToDispatch(DWORD& userId, bool& lent) override;
    BYTE* LendBufferedPacket(const BYTE* header, size_t headerSize, size_t length) override;
    void CloseTransport() override;
    // Closes the connection: the reader thread ends the link as if the peer had gone.
    void EndBrokenLink() override;
    // Runs on the reader thread when the peer has closed the connection.
    virtual void OnConnectionEnded();

private:
    static void ReaderThread(std::shared_ptr<CSocketStream> link);
    static void WriterThread(std::shared_ptr<CSocketStream> link);
    bool HasBufferedInput() const { return m_inStart < m_inEnd; }
    // One receive into `parts`; marks the link closed when the peer has gone.
    int Receive(const iovec* parts, int count);

    const int m_fd;
    std::atomic<bool> m_closed{false};
    unsigned m_peerPort = 0;
    bool m_fromAnotherMachine = true;  // until the peer's address says otherwise
    std::string m_peerAddress;
    OutgoingQueue m_outgoing;
    // What one receive brought beyond what was asked, so a small packet costs one call; the
    // reader thread's alone.
    std::unique_ptr<BYTE[]> m_in;
    size_t m_inSize;
    size_t m_inStart = 0, m_inEnd = 0;
};
