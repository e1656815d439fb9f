#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "win_thread.h"

namespace {

constexpr DWORD kEndMs = 10000;
constexpr UINT kFirst = WM_USER + 1;
constexpr UINT kSecond = WM_USER + 2;
constexpr UINT kUnknown = WM_USER + 99;

// What a worker did, in order, written from its own thread.
class Journal {
public:
    void Add(std::string line) {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(std::move(line));
    }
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
    ~BaseWorker() override { m_journal.Add("destroyed"); }
    int ExitInstance() override {
        m_journal.Add("exit");
        return 0;
    }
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
    if (!worker->CreateThread(CREATE_SUSPENDED)) return nullptr;
    HANDLE handle = DuplicateThreadHandle(worker->m_hThread);
    for (const MSG& msg : messages) worker->PostThreadMessage(msg.message, msg.wParam, msg.lParam);
    worker->ResumeThread();  // an auto-deleting worker may be gone from here on
    return handle;
}

class MessageMapChain : public ::testing::TestWithParam<bool> {};

TEST_P(MessageMapChain, DerivedEntryWinsBaseIsReachedUnknownIsDroppedAndQuitEnds) {
    const bool autoDelete = GetParam();
    Journal journal;
    auto* worker = new DerivedWorker(journal);
    worker->m_bAutoDelete = autoDelete;
    HANDLE thread = StartWithQueued(worker, {MSG{nullptr, kSecond, 1, 0, 0}, MSG{nullptr, kFirst, 2, 0, 0},
                                             MSG{nullptr, kUnknown, 0, 0, 0}, MSG{nullptr, kFirst, 3, 0, 0},
                                             MSG{nullptr, WM_QUIT, 5, 0, 0}});
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, kEndMs), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 5u);
    CloseHandle(thread);

    std::vector<std::string> expected{"derived second 1", "base first 2", "base first 3", "exit"};
    if (autoDelete) expected.push_back("destroyed");
    EXPECT_EQ(journal.Lines(), expected);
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
    ASSERT_EQ(WaitForSingleObject(thread, kEndMs), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 3u);
    CloseHandle(thread);
    EXPECT_EQ(journal.Lines(), (std::vector<std::string>{"init", "exit", "destroyed"}));
}

}  // namespace
