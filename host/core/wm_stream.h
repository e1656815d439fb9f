// The host's side of one user's conversation with a library plugin, and the reply thread that
// carries the plugin's packets back to the user.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "reply_server.h"
#include "stream.h"
#include "win_thread.h"

class CWMStream;

// One per CWMStream; its id is the user's reply thread id. It holds the owner's reference to its
// link until the link is destroyed.
class CWMStreamThread : public CWinThread {
public:
    explicit CWMStreamThread(std::shared_ptr<CWMStream> link);
    void ClearLink();

    const MessageMap* GetMessageMap() const override;

private:
    void OnPacketToUser(WPARAM wParam, LPARAM lParam);

    std::mutex m_mutex;
    std::shared_ptr<CWMStream> m_link;
    // This thread's own.
    std::vector<MSG> m_waiting;
    std::vector<BYTE*> m_batch;
};

class CWMStream : public CStream {
public:
    // Creates the link and starts its reply thread at once, or with `server`, has that serve it
    // (for a user whose link sends without waiting). The link keeps `user` alive, so the record
    // stays valid while the reply thread forwards for it.
    static std::shared_ptr<CWMStream> Create(HWND mainWindow, std::shared_ptr<UserRecord> user,
                                             DWORD pluginThreadId, LogSettings log,
                                             std::shared_ptr<CReplyServer> server = nullptr);
    ~CWMStream() override;

    DWORD GetReplyThreadId() const { return m_replyThreadId; }
    DWORD GetPluginThreadId() const { return m_pluginThreadId; }
    // On the reply thread, for each PM_PACKET_TO_USER. The packet goes to this link's own user:
    // a plugin always names that user, and a record it names wrongly is never read.
    void OnPacketFromPlugin(UserRecord* user, BYTE* block);
    // The same for packets that were waiting together: what goes to the user as it is goes in
    // one write. Takes the blocks.
    void OnPacketsFromPlugin(BYTE* const* blocks, size_t count);

    int Read(BYTE*, int) override { return 0; }
    int Write(const BYTE*, int) override { return 0; }
    void UserJoined(UserRecord* user, const std::shared_ptr<CStream>& userLink) override;
    void UserLeft(UserRecord* user) override;
    BYTE* ReadPacket(DWORD& userId) override;
    void WritePacket(const BYTE* packet, DWORD userId) override;
    void Drain() override;

protected:
    void CloseTransport() override;

private:
    // Logs, forwards in one write and frees packets that go to the user as they are.
    void ForwardToUser(BYTE* const* blocks, size_t count);

    CWMStream(HWND mainWindow, std::shared_ptr<UserRecord> user, DWORD pluginThreadId, LogSettings log);

    DWORD m_pluginThreadId;
    BYTE* m_pending = nullptr;  // touched by the reply thread only
    CWMStreamThread* m_thread = nullptr;  // lives until the WM_QUIT that Destroy posts
    std::shared_ptr<CReplyServer> m_server;  // or this serves it
    DWORD m_replyThreadId = 0;
};
