// The base of every host link: reads and writes packets, logs them, answers the link commands
// the host takes itself and forwards the rest to its peer.
//
// Links are shared objects. A thread inside a link holds a reference to it; the owner destroys a
// link by calling Destroy(), which closes the transport (waking the link's own thread) and lets go
// of the owner's reference. The memory goes when the last thread has left, so no thread runs into
// a freed link and the main thread never waits for a link thread.
#pragma once

#include <sys/uio.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "packet.h"
#include "plugin_api.h"
#include "stream_log.h"

// Where and whether a link logs its traffic.
struct LogSettings {
    bool enabled = false;
    std::string directory;  // with its trailing slash
};

class CStream : public std::enable_shared_from_this<CStream> {
public:
    // `user`: the user the link belongs to, kept alive as long as the link; null for none.
    CStream(HWND mainWindow, std::shared_ptr<UserRecord> user, LogSettings log);
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;
    virtual ~CStream();

    // Transport: bytes read or written, 0 when nothing more arrives within the link's time-outs.
    virtual int Read(BYTE* buffer, int count) = 0;
    virtual int Write(const BYTE* buffer, int count) = 0;
    // Line settings: only a COM port has them; other links take them as done.
    virtual void SetReadTimeout(DWORD) {}
    virtual void SetWriteTimeout(DWORD) {}
    virtual void SetBaudRate(DWORD) {}
    virtual void SetHardwareFlowControl(BOOL) {}
    // A user joins or leaves the plugin at this link's end; only plugin-side links need to hear it.
    virtual void UserJoined(UserRecord*, const std::shared_ptr<CStream>&) {}
    virtual void UserLeft(UserRecord*) {}

    // Opens the log; subclasses open their transport as well.
    virtual BOOL Open();
    // The next packet, or null; `userId` is the user it comes from (NO_USER_ID for none).
    virtual BYTE* ReadPacket(DWORD& userId);
    virtual void WritePacket(const BYTE* packet, DWORD userId);
    // Several packets for one user, in order; links that can send them in one write do.
    virtual void WritePackets(const BYTE* const* packets, size_t count, DWORD userId);
    // Drops what the peer has sent; on the link's own thread.
    virtual void Drain();
    // The dispatcher: reads one packet and answers, hands on or forwards it.
    virtual void ProcessIncoming();
    // Whether ProcessIncoming only forwards a packet with this command; the rest the host answers.
    static bool ForwardsAsIs(BYTE command);
    virtual void Forward(const BYTE* packet, DWORD userId);
    // Answers a LINK_PING that came from `userId`, as ReadPacket gave it.
    virtual void AnswerPing(DWORD userId);
    // Tells the main window, and drains on this thread when it asks for that.
    virtual void OnHotSyncSeen();

    // The owner lets go of the link. Safe to call while other threads are inside it, and more than once.
    void Destroy();
    bool IsDestroyed() const { return m_destroyed.load(); }

    void SetPeer(const std::shared_ptr<CStream>& peer);
    std::shared_ptr<CStream> GetPeer() const;
    void SetName(const std::string& name);
    std::string GetName() const;
    virtual int GetHandle() const { return 0; }
    virtual DWORD GetPortNumber() const { return 0; }
    // A connection from another machine's address, which the user approves before it is served;
    // COM ports, infrared and the PC's own loopback are not.
    virtual bool FromAnotherMachine() const { return false; }
    // The dotted address of a network peer, by which the user approves it; empty for other links.
    virtual std::string PeerAddress() const { return {}; }
    // Whether other threads' writes never wait for the peer (a TCP connection keeps what its
    // peer cannot take yet); the user of such a link needs no reply thread of its own.
    virtual bool SendsWithoutWaiting() const { return false; }

    HWND GetMainWindow() const { return m_mainWindow; }
    UserRecord* GetUser() const { return m_user.get(); }
    // Tells links apart even when one is freed and another takes its address.
    uint64_t Serial() const { return m_serial; }

protected:
    // Reads `count` bytes, calling Read until they are in or a read brings nothing; the count read.
    size_t ReadFully(BYTE* buffer, size_t count);
    // The reading algorithm shared by every link. `hotSync`: report wake-up headers;
    // `withUserId`: a user id byte follows the header, as on network plugin links. With `lent`,
    // a packet that has come whole into the link's input may be given where it lies (`*lent`
    // set): it is not freed, and is valid until the link reads again.
    BYTE* ReadFramedPacket(bool hotSync, bool withUserId, DWORD& userId, bool* lent = nullptr);
    // What ProcessIncoming reads: ReadPacket, or a packet lent as ReadFramedPacket lends it.
    virtual BYTE* ReadPacketToDispatch(DWORD& userId, bool& lent) {
        lent = false;
        return ReadPacket(userId);
    }
    // The packet with `header` in front of the next `length` bytes of the link's input, where
    // they lie, if they have all come; null when they have not, or the link keeps no input.
    virtual BYTE* LendBufferedPacket(const BYTE*, size_t, size_t) { return nullptr; }
    // Writes header, optional user id byte, and payload as one piece; with `log`, a PLUGIN row first.
    void WriteFramed(const BYTE* packet, const BYTE* userIdByte, bool log = true);
    // Sends the bytes of `parts` in order, not interleaved with another writer's. By default with
    // Write under the write lock; socket links queue what their peer cannot take yet.
    virtual void SendPieces(const iovec* parts, int count);
    // Closes the transport so that a thread blocked in Read or Write returns. Runs once, from Destroy.
    virtual void CloseTransport() {}
    // After a header no packet can have: a connection closes; a line, which cannot, drops what
    // its handheld sends until it is quiet.
    virtual void EndBrokenLink() { Drain(); }
    void SetLogFileName(const std::string& name) { m_logFileName = name; }

    StreamLog m_log;
    LogSettings m_logSettings;

private:
    void DiscardPayload(uint32_t length);

    HWND m_mainWindow;
    const std::shared_ptr<UserRecord> m_user;
    const uint64_t m_serial;
    std::string m_logFileName = "Stream.txt";
    mutable std::mutex m_stateMutex;  // peer and name
    std::weak_ptr<CStream> m_peer;
    std::string m_name = "None";
    std::mutex m_writeMutex;  // two threads may Write to one link; their packets must not interleave
    std::atomic<bool> m_destroyed{false};
};
