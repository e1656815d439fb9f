#include "win_thread.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace {
// Messages taken in a row before the watched descriptors are looked at without waiting.
constexpr int kMessagesPerPoll = 64;
}  // namespace

CWinThread::~CWinThread() {
    if (m_hThread) CloseHandle(m_hThread);
}

BOOL CWinThread::CreateThread(DWORD flags, UINT stackSize) {
    m_hThread =
        ::CreateThreadWithStack(&CWinThread::ThreadEntry, this, stackSize, flags | CREATE_SUSPENDED, &m_nThreadID);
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
    while ((got = NextMessage(msg)) > 0) {
        if (msg.hwnd) ::DispatchMessage(&msg);
        else DispatchThreadMessage(msg);
    }
    ExitInstance();
    return got == 0 ? static_cast<int>(msg.wParam) : -1;
}

BOOL CWinThread::WatchReadable(int fd, std::function<void()> onReadable) {
    if (fd < 0 || !onReadable) return FALSE;
    auto same = std::find_if(m_watches.begin(), m_watches.end(), [&](const Watch& w) { return w.fd == fd; });
    if (same != m_watches.end()) same->onReadable = std::move(onReadable);
    else m_watches.push_back(Watch{fd, std::move(onReadable)});
    return TRUE;
}

BOOL CWinThread::StopWatching(int fd) {
    return std::erase_if(m_watches, [&](const Watch& w) { return w.fd == fd; }) > 0;
}

BOOL CWinThread::NextMessage(MSG& msg) {
    for (;;) {
        if (m_watches.empty()) return ::GetMessage(&msg, nullptr, 0, 0);
        // Now and then the descriptors get their turn even while messages keep coming.
        if (m_messagesSincePoll >= kMessagesPerPoll) {
            ServeDescriptors(0);
            continue;
        }
        // Emptied before the queue is looked at, so a post after the look still wakes the poll.
        uint64_t count;
        while (::read(::GetMessageQueueEvent(), &count, sizeof count) > 0) {
        }
        if (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ++m_messagesSincePoll;
            // WM_QUIT answers FALSE, as GetMessage does, and leaves the exit code in msg.wParam
            // for Run.
            return msg.message != WM_QUIT;
        }
        DWORD delay = ::GetNextTimerDelay();
        // Cut to INT_MAX because a larger delay would turn negative in the cast, and poll takes a
        // negative timeout as no limit.
        ServeDescriptors(delay == INFINITE ? -1 : static_cast<int>(std::min<DWORD>(delay, INT_MAX)));
    }
}

void CWinThread::ServeDescriptors(int timeoutMs) {
    m_messagesSincePoll = 0;
    // The queue's event takes slot 0 just to end the wait; NextMessage drains it, so the handlers
    // start at slot 1.
    std::vector<pollfd> fds{{::GetMessageQueueEvent(), POLLIN, 0}};
    for (const Watch& watch : m_watches) fds.push_back({watch.fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), timeoutMs) <= 0) return;
    for (size_t i = 1; i < fds.size(); ++i) {
        const pollfd& ready = fds[i];
        if (!ready.revents) continue;
        // A handler may have stopped or replaced this watch, or others: look it up afresh.
        auto watch = std::find_if(m_watches.begin(), m_watches.end(), [&](const Watch& w) { return w.fd == ready.fd; });
        if (watch == m_watches.end()) continue;
        // Closed without StopWatching: it would be reported ready forever.
        if (ready.revents & POLLNVAL) {
            m_watches.erase(watch);
            continue;
        }
        std::function<void()> handler = watch->onReadable;  // survives the handler replacing it
        handler();
    }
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
    // Run calls ExitInstance itself, so a failed InitInstance calls it here; the code is held in a
    // local because the object may be gone before the return.
    int code = thread->InitInstance() ? thread->Run() : thread->ExitInstance();
    if (thread->m_bAutoDelete) delete thread;
    return static_cast<DWORD>(code);
}
