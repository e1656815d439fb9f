#include "wm_stream.h"

#include <string>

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

void CWMStreamThread::OnPacketToUser(WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<CWMStream> link;
    {
        std::lock_guard lock(m_mutex);
        link = m_link;
    }
    auto* block = reinterpret_cast<BYTE*>(lParam);
    if (link) link->OnPacketFromPlugin(reinterpret_cast<UserRecord*>(wParam), block);
    else PacketFree(block);
}

CWMStream::CWMStream(HWND mainWindow, std::shared_ptr<UserRecord> user, DWORD pluginThreadId, LogSettings log)
    : CStream(mainWindow, std::move(user), std::move(log)), m_pluginThreadId(pluginThreadId) {
    SetLogFileName("Plug" + std::to_string(pluginThreadId) + ".txt");
    SetName("Local");
}

std::shared_ptr<CWMStream> CWMStream::Create(HWND mainWindow, std::shared_ptr<UserRecord> user,
                                             DWORD pluginThreadId, LogSettings log) {
    std::shared_ptr<CWMStream> link(new CWMStream(mainWindow, std::move(user), pluginThreadId, std::move(log)));
    auto* thread = new CWMStreamThread(link);
    if (thread->CreateThread(CREATE_SUSPENDED)) {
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
    if (m_thread) {
        CWMStreamThread* thread = m_thread;
        m_thread = nullptr;
        thread->ClearLink();
        ::PostThreadMessage(m_replyThreadId, WM_QUIT, 0, 0);
    }
    m_log.Close();
}
