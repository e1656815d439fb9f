// A phone's WebSocket as a handheld's link: each binary message is one packet, header and payload,
// the first being the connect packet. The socket itself lives on the main thread, where the web
// link feeds what arrives in and takes what is to go out; the link's own thread dispatches as a
// TCP link's does, and every other thread only queues, bounded like a TCP link.
#pragma once

#include <sys/uio.h>

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "outgoing_queue.h"
#include "stream.h"

// Posted to the web link's window, lParam the link's serial: packets wait to go out, or the link
// was destroyed and its socket is to close.
constexpr UINT WM_WEB_LINK_SEND = 5380;
constexpr UINT WM_WEB_LINK_CLOSE = 5381;

class CWebStream : public CStream {
public:
    // Qt's own byte array, so that a message goes between the socket and the link's queues
    // without a copy: the socket hands over what it read, and keeps what it is given to send.
    using Frame = QByteArray;

    // `webWindow`: the web link's window, which sends for it. `peerName`: the phone's address.
    static std::shared_ptr<CWebStream> Create(HWND mainWindow, std::shared_ptr<UserRecord> user, LogSettings log,
                                              HWND webWindow, std::string peerName, SendLimits limits = {});

    // Starts the link's thread; FALSE, with the link closed, when none can be started.
    BOOL Open() override;
    // No HotSync comes over a phone's socket, so the header bytes that start one are a packet's.
    BYTE* ReadPacket(DWORD& userId) override { return ReadFramedPacket(false, false, userId); }
    int Read(BYTE* buffer, int count) override;
    int Write(const BYTE* buffer, int count) override;
    void Drain() override;

    // ---- the main thread's side ----
    // A message from the phone, whole packets only; false when more waits undispatched than a
    // link may hold, and the socket is to close.
    bool Deliver(const Frame& message);
    // The phone has gone: the link's thread ends after what has arrived.
    void PeerClosed();
    // The next packet to send, if any.
    std::optional<Frame> TakeFrame();
    // Whether the link gave up on the phone (too much waiting for it) or was destroyed.
    bool Failed() const { return m_failed.load(); }

protected:
    CWebStream(HWND mainWindow, std::shared_ptr<UserRecord> user, LogSettings log, HWND webWindow,
               std::string peerName, SendLimits limits);
    void SendPieces(const iovec* parts, int count) override;
    void CloseTransport() override;

private:
    static void ReaderThread(std::shared_ptr<CWebStream> link);
    // Waits for input; false when the phone has gone and nothing is left.
    bool WaitForInput();
    void Fail();

    const HWND m_webWindow;
    const std::string m_peerName;
    const SendLimits m_limits;
    std::atomic<bool> m_failed{false};

    std::mutex m_inMutex;
    std::condition_variable m_inReady;
    // Messages as they came, the first read from m_inOffset on.
    std::deque<Frame> m_in;
    size_t m_inOffset = 0;
    size_t m_inBytes = 0;
    bool m_peerClosed = false;

    mutable std::mutex m_outMutex;
    std::deque<Frame> m_out;
    size_t m_outBytes = 0;
};
