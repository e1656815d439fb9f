// One thread that carries library plugins' packets to every user whose link sends without
// making its writer wait (a TCP connection keeps what its peer cannot take yet). Each such
// user's reply thread id names a queue this thread serves, so a packet costs no wake of a thread
// of the user's own, and packets for many users waiting together go out with one wake for all
// of them, each user's in one write. What a plugin sees of a reply thread stays the same.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "runtime.h"

class CWMStream;

class CReplyServer {
public:
    // Null when its thread cannot start.
    static std::shared_ptr<CReplyServer> Start();
    CReplyServer(const CReplyServer&) = delete;
    CReplyServer& operator=(const CReplyServer&) = delete;

    // A reply thread id for `link`, whose packets this thread then hands to it; 0 when none.
    DWORD Serve(std::shared_ptr<CWMStream> link);
    // Closes the queue (later posts fail, what waits in it is freed) and lets go of its link.
    void Forget(DWORD replyThreadId);
    // Ends the thread once it has handled what was posted to it so far.
    void Stop();
    DWORD ThreadId() const { return m_threadId; }

private:
    class Thread;
    CReplyServer() = default;
    // On the server's thread: the packets waiting for one user.
    void Deliver(DWORD replyThreadId);

    DWORD m_threadId = 0;
    std::mutex m_mutex;
    std::unordered_map<DWORD, std::shared_ptr<CWMStream>> m_links;
    std::vector<BYTE*> m_blocks;  // the server thread's own
};
