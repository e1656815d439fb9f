#include "wm_stream.h"

#include <string>

#include "link_thread.h"

CWMStreamThread::CWMStreamThread(std::shared_ptr<CWMStream> link) : m_link(std::move(link)) {}

void CWMStreamThread::ClearLink() {
    std::shared_ptr<CWMStream> link;
    {
        std::lock_guard lock(m_mutex);
        link.swap(m_link);
    }
    // The owner's reference goes here, outside the lock: the link may end with it.
}

const CWinThread::MessageMap* CWMStreamThread::GetMessageMap() const {
    static const MessageMapEntry entries[] = {
        {PM_PACKET_TO_USER, On(&CWMStreamThread::OnPacketToUser)},
    };
    static const MessageMap map{CWinThread::GetMessageMap(), entries};
    return &map;
}

void CWMStreamThread::OnPacketToUser(WPARAM, LPARAM lParam) {
    // A plugin that sends to many users outruns their reply threads: whatever else is waiting
    // here goes out with this packet, so a wake-up and a write serve them all. The batch stays
    // well below the system's limit of pieces for one write.
    constexpr UINT kMostAtOnce = 256;
    m_batch.clear();
    if (lParam) m_batch.push_back(reinterpret_cast<BYTE*>(lParam));
    // Only packets next in line are taken: a WM_QUIT stays where it is and ends the thread in
    // turn, so packets posted after it are not served.
    m_waiting.resize(kMostAtOnce - 1);
    const UINT more = PeekMessageRun(m_waiting.data(), kMostAtOnce - 1, PM_PACKET_TO_USER);
    for (UINT i = 0; i < more; ++i) {
        if (m_waiting[i].lParam) m_batch.push_back(reinterpret_cast<BYTE*>(m_waiting[i].lParam));
    }
    std::shared_ptr<CWMStream> link;
    {
        std::lock_guard lock(m_mutex);
        link = m_link;
    }
    if (link) {
        link->OnPacketsFromPlugin(m_batch.data(), m_batch.size());
    } else {
        for (BYTE* block : m_batch) PacketFree(block);
    }
    m_batch.clear();
}

CWMStream::CWMStream(HWND mainWindow, std::shared_ptr<UserRecord> user, DWORD pluginThreadId, LogSettings log)
    : CStream(mainWindow, std::move(user), std::move(log)), m_pluginThreadId(pluginThreadId) {
    SetLogFileName("Plug" + std::to_string(pluginThreadId) + ".txt");
    SetName("Local");
}

std::shared_ptr<CWMStream> CWMStream::Create(HWND mainWindow, std::shared_ptr<UserRecord> user,
                                             DWORD pluginThreadId, LogSettings log,
                                             std::shared_ptr<CReplyServer> server) {
    std::shared_ptr<CWMStream> link(new CWMStream(mainWindow, std::move(user), pluginThreadId, std::move(log)));
    if (server) {
        link->m_replyThreadId = server->Serve(link);
        if (link->m_replyThreadId != 0) link->m_server = std::move(server);
        return link;
    }
    auto* thread = new CWMStreamThread(link);
    if (thread->CreateThread(CREATE_SUSPENDED, kLinkThreadStackSize)) {
        link->m_thread = thread;
        link->m_replyThreadId = thread->m_nThreadID;
        thread->ResumeThread();
    } else {
        delete thread;
    }
    return link;
}

CWMStream::~CWMStream() { PacketFree(m_pending); }

void CWMStream::OnPacketFromPlugin(UserRecord*, BYTE* block) {
    m_pending = block;
    ProcessIncoming();
}

void CWMStream::OnPacketsFromPlugin(BYTE* const* blocks, size_t count) {
    size_t start = 0;
    for (size_t i = 0; i < count; ++i) {
        if (ForwardsAsIs(PacketCommand(blocks[i]))) continue;
        ForwardToUser(blocks + start, i - start);
        OnPacketFromPlugin(GetUser(), blocks[i]);
        start = i + 1;
    }
    ForwardToUser(blocks + start, count - start);
}

void CWMStream::ForwardToUser(BYTE* const* blocks, size_t count) {
    if (count == 0) return;
    for (size_t i = 0; i < count; ++i) m_log.LogPacket(blocks[i], true);
    UserRecord* user = GetUser();
    if (std::shared_ptr<CStream> peer = GetPeer()) peer->WritePackets(blocks, count, user ? user->userId : NO_USER_ID);
    for (size_t i = 0; i < count; ++i) PacketFree(blocks[i]);
}

BYTE* CWMStream::ReadPacket(DWORD& userId) {
    BYTE* packet = m_pending;
    m_pending = nullptr;
    if (!packet) return nullptr;
    m_log.LogPacket(packet, true);
    UserRecord* user = GetUser();
    userId = user ? user->userId : NO_USER_ID;
    return packet;
}

void CWMStream::WritePacket(const BYTE* packet, DWORD) {
    BYTE* copy = PacketCopy(packet);
    if (!copy) return;
    m_log.LogPacket(copy, false);
    PostPacket(m_pluginThreadId, PM_PACKET_FROM_USER, reinterpret_cast<WPARAM>(GetUser()), copy);
}

void CWMStream::UserJoined(UserRecord* user, const std::shared_ptr<CStream>& userLink) {
    SetPeer(userLink);
    PostThreadMessage(m_pluginThreadId, PM_USER_JOINED, reinterpret_cast<WPARAM>(user), 0);
}

void CWMStream::UserLeft(UserRecord* user) {
    PostThreadMessage(m_pluginThreadId, PM_USER_LEFT, reinterpret_cast<WPARAM>(user), 0);
    Destroy();
}

void CWMStream::Drain() {
    PacketFree(m_pending);
    m_pending = nullptr;
}

void CWMStream::CloseTransport() {
    // Keep this object alive past the reply thread's reference, which ClearLink gives up.
    std::shared_ptr<CStream> self = shared_from_this();
    if (m_server) {
        m_server->Forget(m_replyThreadId);
        m_server.reset();
    }
    if (m_thread) {
        CWMStreamThread* thread = m_thread;
        m_thread = nullptr;
        thread->ClearLink();
        ::PostThreadMessage(m_replyThreadId, WM_QUIT, 0, 0);
    }
    m_log.Close();
}
