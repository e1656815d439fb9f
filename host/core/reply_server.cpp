/*
 * Runs one thread that delivers the replies for many links, each with a queue of its own. Serve
 * creates a queue tied to that thread and records its link; a WM_HOST_REPLIES_WAITING message then
 * names the queue, and Deliver hands its packets to the link. m_mutex guards the map between
 * queues and links.
 */
#include "reply_server.h"

#include "host_messages.h"
#include "link_thread.h"
#include "win_thread.h"
#include "wm_stream.h"

// Its reference keeps the server alive while the thread runs; ExitInstance gives it up.
class CReplyServer::Thread : public CWinThread {
public:
    explicit Thread(std::shared_ptr<CReplyServer> server) : m_server(std::move(server)) {}
    const MessageMap* GetMessageMap() const override {
        static const MessageMapEntry entries[] = {{WM_HOST_REPLIES_WAITING, On(&Thread::OnRepliesWaiting)}};
        static const MessageMap map{CWinThread::GetMessageMap(), entries};
        return &map;
    }
    int ExitInstance() override {
        m_server.reset();
        return CWinThread::ExitInstance();
    }

private:
    void OnRepliesWaiting(WPARAM queue, LPARAM) {
        m_server->Deliver(DWORD(queue));
        // The users whose packets came meanwhile are served in the same turn.
        MSG waiting[64];
        while (UINT count = PeekMessageRun(waiting, 64, WM_HOST_REPLIES_WAITING)) {
            for (UINT i = 0; i < count; ++i) m_server->Deliver(DWORD(waiting[i].wParam));
        }
    }
    std::shared_ptr<CReplyServer> m_server;
};

std::shared_ptr<CReplyServer> CReplyServer::Start() {
    std::shared_ptr<CReplyServer> server(new CReplyServer);
    auto* thread = new Thread(server);
    // Started suspended so that m_threadId is set before the thread runs or Serve can use it.
    if (!thread->CreateThread(CREATE_SUSPENDED, kLinkThreadStackSize)) {
        delete thread;
        return nullptr;
    }
    server->m_threadId = thread->m_nThreadID;
    thread->ResumeThread();
    return server;
}

DWORD CReplyServer::Serve(std::shared_ptr<CWMStream> link) {
    const DWORD queue = CreateServedQueue(m_threadId, WM_HOST_REPLIES_WAITING);
    if (queue == 0) return 0;
    std::lock_guard lock(m_mutex);
    // The caller learns the queue's number only on return, when its link is already entered.
    m_links[queue] = std::move(link);
    return queue;
}

// A Deliver already under way holds its own reference, so the link may still receive that batch
// after this returns.
void CReplyServer::Forget(DWORD replyThreadId) {
    CloseServedQueue(replyThreadId);
    std::shared_ptr<CWMStream> link;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_links.find(replyThreadId);
        if (it == m_links.end()) return;
        link = std::move(it->second);
        m_links.erase(it);
    }
    // The link may end with this reference, outside the lock.
}

// Only asks the thread to end and does not wait for it.
void CReplyServer::Stop() { ::PostThreadMessage(m_threadId, WM_QUIT, 0, 0); }

void CReplyServer::Deliver(DWORD replyThreadId) {
    // As many as a reply thread of its own would take at once.
    constexpr UINT kMostAtOnce = 256;
    MSG messages[kMostAtOnce];
    const UINT count = TakeServedMessages(replyThreadId, messages, kMostAtOnce);
    if (count == 0) return;
    // Reusing the member keeps its capacity between deliveries.
    std::vector<BYTE*>& blocks = m_blocks;
    blocks.clear();
    for (UINT i = 0; i < count; ++i) {
        if (messages[i].message == PM_PACKET_TO_USER && messages[i].lParam)
            blocks.push_back(reinterpret_cast<BYTE*>(messages[i].lParam));
    }
    std::shared_ptr<CWMStream> link;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_links.find(replyThreadId);
        // The copied reference keeps the link alive once the lock is released, so a slow delivery
        // does not hold up Serve or Forget.
        if (it != m_links.end()) link = it->second;
    }
    if (link) {
        link->OnPacketsFromPlugin(blocks.data(), blocks.size());
    } else {
        // With the link forgotten, nobody else would free these packets.
        for (BYTE* block : blocks) PacketFree(block);
    }
    blocks.clear();
}
