/*
 * Passes a phone's packets between the main thread and the link's other threads through two
 * bounded queues, each with its own mutex. Deliver fills the incoming one, and the reader thread
 * sleeps in WaitForInput or Read until there is something to dispatch. SendPieces fills the
 * outgoing one and posts to the web window, on whose side TakeFrame empties it. Fail is the
 * one-way end of the link: it drops what waits to go out, asks for the socket to be closed and
 * wakes the reader.
 */
#include "web_stream.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>

#include "host_messages.h"

std::shared_ptr<CWebStream> CWebStream::Create(HWND mainWindow, std::shared_ptr<UserRecord> user, LogSettings log,
                                               HWND webWindow, std::string peerName, SendLimits limits) {
    // The constructor is protected, out of reach of make_shared. Open needs the shared owner made
    // here, as it calls shared_from_this.
    return std::shared_ptr<CWebStream>(
        new CWebStream(mainWindow, std::move(user), std::move(log), webWindow, std::move(peerName), limits));
}

CWebStream::CWebStream(HWND mainWindow, std::shared_ptr<UserRecord> user, LogSettings log, HWND webWindow,
                       std::string peerName, SendLimits limits)
    : CStream(mainWindow, std::move(user), std::move(log)), m_webWindow(webWindow), m_peerName(std::move(peerName)),
      m_limits(limits) {}

BOOL CWebStream::Open() {
    SetName(m_peerName);
    SetLogFileName("Web" + m_peerName + "-" + std::to_string(Serial()) + ".txt");
    CStream::Open();
    try {
        // The detached thread holds its own reference, so the link lives at least until
        // ReaderThread returns.
        std::thread(&CWebStream::ReaderThread, std::static_pointer_cast<CWebStream>(shared_from_this())).detach();
    } catch (const std::system_error&) {
        OutputDebugStringA(("TavolinPC: no thread to read the phone at " + m_peerName + "; it is closed\n").c_str());
        Fail();
        return FALSE;
    }
    return TRUE;
}

void CWebStream::ReaderThread(std::shared_ptr<CWebStream> link) {
    BlockTerminationSignals();
    while (!link->IsDestroyed() && link->WaitForInput()) link->ProcessIncoming();
    // A link that ended by itself is reported to the main window with its serial; one already
    // destroyed is not.
    if (!link->IsDestroyed()) {
        if (UserRecord* user = link->GetUser())
            PostMessage(link->GetMainWindow(), WM_HOST_LINK_ENDED, user->userId, static_cast<LPARAM>(link->Serial()));
    }
}

bool CWebStream::WaitForInput() {
    std::unique_lock lock(m_inMutex);
    m_inReady.wait(lock, [this] { return !m_in.empty() || m_peerClosed; });
    // After a close this stays true until the queue is empty, so messages that came before it are
    // still dispatched.
    return !m_in.empty();
}

// Blocks until something has arrived or the phone is gone, then gives what is there, perhaps less
// than `count`. It reads across messages: with 10 and 20 bytes queued, a read of 15 removes the
// first and leaves m_inOffset at 5.
int CWebStream::Read(BYTE* buffer, int count) {
    if (count <= 0) return 0;
    std::unique_lock lock(m_inMutex);
    m_inReady.wait(lock, [this] { return !m_in.empty() || m_peerClosed; });
    size_t taken = 0;
    while (taken < size_t(count) && !m_in.empty()) {
        const Frame& front = m_in.front();
        const size_t piece = std::min(size_t(count) - taken, size_t(front.size()) - m_inOffset);
        std::memcpy(buffer + taken, front.constData() + m_inOffset, piece);
        taken += piece;
        m_inOffset += piece;
        if (m_inOffset == size_t(front.size())) {
            m_in.pop_front();
            m_inOffset = 0;
        }
    }
    m_inBytes -= taken;
    return int(taken);
}

void CWebStream::Drain() {
    std::lock_guard lock(m_inMutex);
    m_in.clear();
    // The offset belongs to the first message, so it has to go back to 0 together with the queue.
    m_inOffset = m_inBytes = 0;
}

bool CWebStream::Deliver(const Frame& message) {
    const size_t size = size_t(message.size());
    {
        std::lock_guard lock(m_inMutex);
        // A message that finds the queue empty is taken whatever its size. Otherwise, with a bound
        // of 1000 and 900 unread, 100 more bytes fit and 200 are refused.
        if (!m_in.empty() && m_inBytes + size > m_limits.maxQueuedBytes) return false;
        m_in.push_back(message);
        m_inBytes += size;
    }
    m_inReady.notify_all();
    return true;
}

void CWebStream::PeerClosed() {
    {
        std::lock_guard lock(m_inMutex);
        // Set under the mutex, as otherwise a reader between its check and its sleep could miss
        // the wake-up.
        m_peerClosed = true;
    }
    m_inReady.notify_all();
}

// The count returned means queued, not sent; 0 means that the link has failed.
int CWebStream::Write(const BYTE* buffer, int count) {
    if (count <= 0) return 0;
    const iovec part{const_cast<BYTE*>(buffer), size_t(count)};
    SendPieces(&part, 1);
    return Failed() ? 0 : count;
}

void CWebStream::SendPieces(const iovec* parts, int count) {
    if (Failed()) return;
    size_t size = 0;
    for (int i = 0; i < count; ++i) size += parts[i].iov_len;
    // The pieces are joined because one message has to be one whole packet. This is done before
    // locking, to keep the lock short.
    Frame frame(qsizetype(size), Qt::Uninitialized);
    char* end = frame.data();
    for (int i = 0; i < count; ++i) end = std::copy_n(static_cast<const char*>(parts[i].iov_base), parts[i].iov_len, end);
    {
        std::lock_guard lock(m_outMutex);
        // As on a TCP link: a packet that finds nothing waiting always goes; one that would pass
        // the bound means the phone has stopped reading.
        if (m_out.empty() || m_outBytes + size <= m_limits.maxQueuedBytes) {
            const bool first = m_out.empty();
            m_outBytes += size;
            m_out.push_back(std::move(frame));
            // Only the frame that ends an empty queue is announced. Whoever handles this must go
            // on taking frames until none is left, as later ones bring no message of their own.
            if (first) PostMessage(m_webWindow, WM_WEB_LINK_SEND, 0, static_cast<LPARAM>(Serial()));
            return;
        }
    }
    // Called after the lock is released, since Fail takes m_outMutex itself.
    Fail();
}

std::optional<CWebStream::Frame> CWebStream::TakeFrame() {
    std::lock_guard lock(m_outMutex);
    if (m_out.empty()) return std::nullopt;
    Frame frame = std::move(m_out.front());
    m_out.pop_front();
    m_outBytes -= size_t(frame.size());
    return frame;
}

void CWebStream::Fail() {
    // Several threads may get here; the exchange lets only the first one go on, so the close is
    // posted once.
    if (m_failed.exchange(true)) return;
    {
        std::lock_guard lock(m_outMutex);
        m_out.clear();
        m_outBytes = 0;
    }
    // The socket closes on the main thread; the link's thread ends as if the phone had gone.
    PostMessage(m_webWindow, WM_WEB_LINK_CLOSE, 0, static_cast<LPARAM>(Serial()));
    PeerClosed();
}

// Destroying the link takes the same path as a failure, and does nothing more if it had failed
// before.
void CWebStream::CloseTransport() { Fail(); }
