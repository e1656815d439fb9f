#include "win_thread.h"

CWinThread::~CWinThread() {
    if (m_hThread) CloseHandle(m_hThread);
}

BOOL CWinThread::CreateThread(DWORD flags) {
    m_hThread = ::CreateThread(&CWinThread::ThreadEntry, this, flags | CREATE_SUSPENDED, &m_nThreadID);
    if (!m_hThread) return FALSE;
    if (!(flags & CREATE_SUSPENDED)) ::ResumeThread(m_hThread);
    return TRUE;
}

DWORD CWinThread::ResumeThread() { return ::ResumeThread(m_hThread); }

BOOL CWinThread::PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::PostThreadMessage(m_nThreadID, message, wParam, lParam);
}

BOOL CWinThread::InitInstance() { return TRUE; }

int CWinThread::ExitInstance() { return 0; }

int CWinThread::Run() {
    MSG msg;
    BOOL got;
    while ((got = ::GetMessage(&msg, nullptr, 0, 0)) > 0) {
        if (msg.hwnd) ::DispatchMessage(&msg);
        else DispatchThreadMessage(msg);
    }
    ExitInstance();
    return got == 0 ? static_cast<int>(msg.wParam) : -1;
}

const CWinThread::MessageMap* CWinThread::GetMessageMap() const {
    static const MessageMap map{nullptr, {}};
    return &map;
}

BOOL CWinThread::DispatchThreadMessage(const MSG& msg) {
    for (const MessageMap* map = GetMessageMap(); map; map = map->base) {
        for (const MessageMapEntry& entry : map->entries) {
            if (entry.message == msg.message) {
                (this->*entry.handler)(msg.wParam, msg.lParam);
                return TRUE;
            }
        }
    }
    return FALSE;
}

DWORD CWinThread::ThreadEntry(void* self) {
    auto* thread = static_cast<CWinThread*>(self);
    int code = thread->InitInstance() ? thread->Run() : thread->ExitInstance();
    if (thread->m_bAutoDelete) delete thread;
    return static_cast<DWORD>(code);
}
