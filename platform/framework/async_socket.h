// A listening TCP socket whose accept notifications arrive on the main thread's loop, like every
// other event of the host's main thread.
#pragma once

#include <memory>

#include "runtime.h"
#include "win_thread.h"

class QSocketNotifier;

class TAVOLIN_FRAMEWORK_API CAsyncSocket {
public:
    CAsyncSocket();
    CAsyncSocket(const CAsyncSocket&) = delete;
    CAsyncSocket& operator=(const CAsyncSocket&) = delete;
    virtual ~CAsyncSocket();

    // A stream socket bound to `port` on `address` (dotted IPv4), or on every local IPv4 address
    // when none is given.
    BOOL Create(UINT port, const char* address = nullptr);
    // Starts listening; accept notifications follow on the calling thread's loop.
    BOOL Listen(int backlog = 5);
    // The waiting connection's descriptor, or -1. Out of descriptors, or down to the few the rest
    // of the program needs, the waiting connection is taken and closed at once: left queued, it
    // would be announced again and again while its handheld waited for nothing.
    int Accept();
    void Close();
    // The socket error number of the last failed call.
    int GetLastError() const { return m_lastError; }
    UINT GetPort() const;

protected:
    virtual void OnAccept(int errorCode);

private:
    // Refuses the waiting connection through the spare descriptor's number; without a spare,
    // stops listening for a moment instead.
    void RefuseWaiting();

    int m_fd = -1;
    int m_spareFd = -1;  // held while listening, given up only to take a connection to close
    int m_lastError = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
