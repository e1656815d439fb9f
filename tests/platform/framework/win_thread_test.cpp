/*
 * Runs real CWinThread workers and checks what they did, in which order and with which exit code.
 * Each worker writes to a Journal owned by the test, while the test thread queues messages or
 * writes to a pipe, waits on a duplicated thread handle and then compares the whole journal.
 * Workers come from new and delete themselves when their thread ends, unless auto-delete is turned
 * off. The Journal and the Pipe must therefore outlive the thread, and the worker pointer must not
 * be used once the worker may have quit.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "wait.h"
#include "win_thread.h"

namespace {

constexpr DWORD kEndMs = 10000;
constexpr UINT kFirst = WM_USER + 1;
constexpr UINT kSecond = WM_USER + 2;
// No message map here has an entry for it, so it takes the path of a message nobody handles.
constexpr UINT kUnknown = WM_USER + 99;

// What a worker did, in order, written from its own thread.
class Journal {
public:
    void Add(std::string line) {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(std::move(line));
    }
    // Returns a copy, so a test can poll and compare while the worker goes on appending.
    std::vector<std::string> Lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

class BaseWorker : public CWinThread {
public:
    explicit BaseWorker(Journal& journal) : m_journal(journal) {}
    // Journalled from the destructor, so "destroyed" as the last line shows that the object really
    // was deleted.
    ~BaseWorker() override { m_journal.Add("destroyed"); }
    // After a WM_QUIT the tests expect the message's wParam as exit code, not this 0; only a
    // failed InitInstance makes ExitInstance's result the code.
    int ExitInstance() override {
        m_journal.Add("exit");
        return 0;
    }
    // The parent map is fetched with a qualified call, since a virtual one would come straight
    // back here. Both tables are function statics, so the returned pointer stays valid and all
    // workers of the class share them.
    const MessageMap* GetMessageMap() const override {
        static const MessageMapEntry entries[] = {{kFirst, On(&BaseWorker::OnFirst)},
                                                  {kSecond, On(&BaseWorker::OnSecond)}};
        static const MessageMap map{CWinThread::GetMessageMap(), entries};
        return &map;
    }

protected:
    void OnFirst(WPARAM wParam, LPARAM) { m_journal.Add("base first " + std::to_string(wParam)); }
    void OnSecond(WPARAM wParam, LPARAM) { m_journal.Add("base second " + std::to_string(wParam)); }
    Journal& m_journal;
};

class DerivedWorker : public BaseWorker {
public:
    using BaseWorker::BaseWorker;
    // Names only kSecond. A kFirst is not found here and goes on to BaseWorker's entries through
    // the parent map.
    const MessageMap* GetMessageMap() const override {
        static const MessageMapEntry entries[] = {{kSecond, On(&DerivedWorker::OnDerivedSecond)}};
        static const MessageMap map{BaseWorker::GetMessageMap(), entries};
        return &map;
    }

private:
    void OnDerivedSecond(WPARAM wParam, LPARAM) { m_journal.Add("derived second " + std::to_string(wParam)); }
};

// Starts the worker with its messages already queued; returns a handle that outlives the object.
HANDLE StartWithQueued(CWinThread* worker, const std::vector<MSG>& messages) {
    // Suspended, so the whole queue is in place before the worker runs and the order depends on
    // the vector alone.
    if (!worker->CreateThread(CREATE_SUSPENDED)) return nullptr;
    // Must be taken before the resume, because m_hThread goes away with the object. The caller
    // owns this copy; ExitCodeAtEnd closes it.
    HANDLE handle = DuplicateThreadHandle(worker->m_hThread);
    for (const MSG& msg : messages) worker->PostThreadMessage(msg.message, msg.wParam, msg.lParam);
    worker->ResumeThread();  // an auto-deleting worker may be gone from here on
    return handle;
}

// The thread's exit code once it has ended, its handle closed; none when it does not end in time.
std::optional<DWORD> ExitCodeAtEnd(HANDLE thread) {
    // An empty result never equals an expected code, so a hanging thread fails its test instead of
    // blocking the run. Without the wait, GetExitCodeThread could report a thread that is still
    // active.
    if (WaitForSingleObject(thread, kEndMs) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    return code;
}

class MessageMapChain : public ::testing::TestWithParam<bool> {};

TEST_P(MessageMapChain, DerivedEntryWinsBaseIsReachedUnknownIsDroppedAndQuitEnds) {
    const bool autoDelete = GetParam();
    Journal journal;
    auto* worker = new DerivedWorker(journal);
    worker->m_bAutoDelete = autoDelete;
    // kSecond 1 meets the derived entry and kFirst 2 the base one; kUnknown leaves no line, and
    // kFirst 3 shows that the loop survived it. WM_QUIT's wParam 5 becomes the exit code.
    HANDLE thread = StartWithQueued(worker, {MSG{nullptr, kSecond, 1, 0, 0}, MSG{nullptr, kFirst, 2, 0, 0},
                                             MSG{nullptr, kUnknown, 0, 0, 0}, MSG{nullptr, kFirst, 3, 0, 0},
                                             MSG{nullptr, WM_QUIT, 5, 0, 0}});
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(ExitCodeAtEnd(thread), 5u);

    std::vector<std::string> expected{"derived second 1", "base first 2", "base first 3", "exit"};
    // The deletion has to happen before the thread's end is signalled, so the line must already be
    // there after the wait.
    if (autoDelete) expected.push_back("destroyed");
    EXPECT_EQ(journal.Lines(), expected);
    // Without auto-delete the object outlives its thread and belongs to the test.
    if (!autoDelete) {
        delete worker;
        EXPECT_EQ(journal.Lines().back(), "destroyed");
    }
}

INSTANTIATE_TEST_SUITE_P(AutoDelete, MessageMapChain, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

class RefusingWorker : public BaseWorker {
public:
    using BaseWorker::BaseWorker;
    // FALSE keeps the loop from starting: the queued kFirst is never handled, yet ExitInstance
    // still runs and its 3 becomes the exit code.
    BOOL InitInstance() override {
        m_journal.Add("init");
        return FALSE;
    }
    int ExitInstance() override {
        m_journal.Add("exit");
        return 3;
    }
};

TEST(WinThread, FailedInitInstanceEndsTheThreadAndStillDeletesIt) {
    Journal journal;
    HANDLE thread = StartWithQueued(new RefusingWorker(journal), {MSG{nullptr, kFirst, 1, 0, 0}});
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(ExitCodeAtEnd(thread), 3u);
    EXPECT_EQ(journal.Lines(), (std::vector<std::string>{"init", "exit", "destroyed"}));
}

// Journals what it reads from a pipe beside its messages; at the pipe's end it stops watching.
class PipeWorker : public BaseWorker {
public:
    PipeWorker(Journal& journal, int fd) : BaseWorker(journal), m_fd(fd) {}
    // The watch's own result decides whether the thread goes on, as a FALSE from here ends it.
    BOOL InitInstance() override { return WatchReadable(m_fd, [this] { OnReadable(); }); }

private:
    void OnReadable() {
        char buffer[64];
        // One read per call, at most 64 bytes. The tests write a few bytes and wait for the line,
        // so each write gives one "data" line.
        ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n > 0) {
            m_journal.Add("data " + std::string(buffer, size_t(n)));
        } else {
            m_journal.Add("end");
            // A pipe at its end stays readable, so the callback would otherwise be called again
            // and again.
            StopWatching(m_fd);
        }
    }
    // Borrowed: the test's Pipe closes it.
    int m_fd;
};

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
    ~Pipe() {
        for (int fd : fds) if (fd >= 0) ::close(fd);
    }
    void Write(const std::string& text) { EXPECT_EQ(::write(fds[1], text.data(), text.size()), ssize_t(text.size())); }
    void CloseWriteEnd() {
        ::close(fds[1]);
        // Keeps the destructor from closing the same number twice, when it may already belong to
        // another file.
        fds[1] = -1;
    }
};

TEST(WinThread, PostedMessagesAndPipeDataAreServedInTurnByOneLoopThatQuitsCleanly) {
    Journal journal;
    Pipe pipe;
    auto* worker = new PipeWorker(journal, pipe.fds[0]);
    ASSERT_TRUE(worker->CreateThread());
    // No suspended start is needed: nothing ends this worker before the WM_QUIT below, so its
    // members can still be read.
    HANDLE thread = DuplicateThreadHandle(worker->m_hThread);
    const DWORD id = worker->m_nThreadID;
    // Each step waits for the one before, so the order is the order they were sent in.
    const std::vector<std::function<void()>> steps{
        [&] { ::PostThreadMessage(id, kFirst, 1, 0); }, [&] { pipe.Write("a"); },
        [&] { ::PostThreadMessage(id, kFirst, 2, 0); }, [&] { pipe.Write("bc"); },
        [&] { pipe.CloseWriteEnd(); },                  [&] { ::PostThreadMessage(id, kFirst, 3, 0); },
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        steps[i]();
        // Each step adds exactly one line, so after step i the journal holds i + 1 of them.
        ASSERT_TRUE(WaitUntil([&] { return journal.Lines().size() > i; })) << "step " << i;
    }
    ::PostThreadMessage(id, WM_QUIT, 9, 0);
    ASSERT_EQ(ExitCodeAtEnd(thread), 9u);
    EXPECT_EQ(journal.Lines(), (std::vector<std::string>{"base first 1", "data a", "base first 2", "data bc", "end",
                                                         "base first 3", "exit", "destroyed"}));
}

// Keeps its queue never empty: each message posts the next.
class FloodingWorker : public PipeWorker {
public:
    using PipeWorker::PipeWorker;
    // The first message is posted before the watch is set up, so the queue is already busy when
    // the loop starts.
    BOOL InitInstance() override {
        ::PostThreadMessage(m_nThreadID, kFlood, 0, 0);
        return PipeWorker::InitInstance();
    }
    const MessageMap* GetMessageMap() const override {
        static const MessageMapEntry entries[] = {{kFlood, On(&FloodingWorker::OnFlood)}};
        // PipeWorker has no map of its own, so this call yields BaseWorker's.
        static const MessageMap map{PipeWorker::GetMessageMap(), entries};
        return &map;
    }

    static constexpr UINT kFlood = WM_USER + 3;

private:
    // Posts one message for each one handled, so the queue neither empties nor grows. It journals
    // nothing, which keeps the expected lines few.
    void OnFlood(WPARAM, LPARAM) { ::PostThreadMessage(m_nThreadID, kFlood, 0, 0); }
};

TEST(WinThread, APipeIsStillReadWhileMessagesNeverStopComing) {
    Journal journal;
    Pipe pipe;
    auto* worker = new FloodingWorker(journal, pipe.fds[0]);
    ASSERT_TRUE(worker->CreateThread());
    HANDLE thread = DuplicateThreadHandle(worker->m_hThread);
    pipe.Write("x");
    // A loop that looked at descriptors only when its queue was empty would never get here.
    EXPECT_TRUE(WaitUntil([&] { return !journal.Lines().empty(); }));
    ::PostThreadMessage(worker->m_nThreadID, WM_QUIT, 0, 0);
    // Tests only that the thread ended in time: an optional holding 0 is still true.
    ASSERT_TRUE(ExitCodeAtEnd(thread));
    // There is no "end" line, because the pipe's write end stays open until the test returns.
    EXPECT_EQ(journal.Lines(), (std::vector<std::string>{"data x", "exit", "destroyed"}));
}

// Watches a pipe nobody writes to; its timer ends it.
class TimedWorker : public PipeWorker {
public:
    using PipeWorker::PipeWorker;
    // With no window the timer belongs to the calling thread, so it has to be set here, on the
    // worker's own.
    BOOL InitInstance() override {
        ::SetTimer(nullptr, 0, 10, nullptr);
        return PipeWorker::InitInstance();
    }
    const MessageMap* GetMessageMap() const override {
        static const MessageMapEntry entries[] = {{WM_TIMER, On(&TimedWorker::OnTimer)}};
        static const MessageMap map{PipeWorker::GetMessageMap(), entries};
        return &map;
    }

private:
    // PostQuitMessage ends the thread that calls it, which is the worker's, as handlers run in its
    // loop.
    void OnTimer(WPARAM, LPARAM) {
        m_journal.Add("timer");
        ::PostQuitMessage(0);
    }
};

TEST(WinThread, TimersFireWhileTheLoopWaitsOnADescriptor) {
    Journal journal;
    Pipe pipe;
    auto* worker = new TimedWorker(journal, pipe.fds[0]);
    ASSERT_TRUE(worker->CreateThread());
    HANDLE thread = DuplicateThreadHandle(worker->m_hThread);
    ASSERT_TRUE(ExitCodeAtEnd(thread));
    EXPECT_EQ(journal.Lines(), (std::vector<std::string>{"timer", "exit", "destroyed"}));
}

}  // namespace
