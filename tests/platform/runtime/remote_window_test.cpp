// Windows of another process: a real second process, runtime_peer, owns them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <string>

#include "child_process.h"
#include "peer_messages.h"
#include "private_runtime_directory.h"
#include "runtime_helpers.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Every runtime test publishes its named windows in a directory of its own, not the user's.
[[maybe_unused]] testing::Environment* const g_privateRuntimeDirectory =
    testing::AddGlobalTestEnvironment(new PrivateRuntimeDirectory);

// Each test starts a peer of its own, held by the fixture, so a stalled or closed peer does not
// carry over to the next test.
class RemoteWindow : public testing::Test {
protected:
    // Starts the peer in `mode` and finds its window from here.
    HWND StartPeer(const char* mode) {
        m_peer = std::make_unique<ChildProcess>(TAVOLIN_RUNTIME_PEER, std::vector<std::string>{mode},
                                                std::vector<std::string>{});
        HWND found = nullptr;
        // The window appears some time after the process starts, so it is looked up repeatedly. If
        // the deadline passes, null is returned, and callers must check for it before sending.
        WaitUntil([&] { return (found = FindWindowA(kPeerClass, nullptr)) != nullptr; });
        return found;
    }

    std::unique_ptr<ChildProcess> m_peer;
};

TEST_F(RemoteWindow, ASendToAStalledProgramTimesOut) {
    HWND peer = StartPeer("stall");
    ASSERT_NE(peer, nullptr);
    // Starts at a value that is not 0, so the check below proves the failed send cleared it.
    DWORD_PTR result = 5;
    const auto start = steady_clock::now();
    EXPECT_FALSE(SendMessageTimeout(peer, kPeerDouble, 21, 0, SMTO_BLOCK, 100, &result));
    EXPECT_GE(steady_clock::now() - start, milliseconds(100));
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(IsWindow(peer)) << "a stalled program's window is still there";
}

TEST_F(RemoteWindow, ALateAnswerIsDroppedAndThePeerAnswersTheNextSend) {
    HWND peer = StartPeer("serve");
    ASSERT_NE(peer, nullptr);
    DWORD_PTR result = 0;
    EXPECT_TRUE(SendMessageTimeout(peer, kPeerDouble, 21, 0, SMTO_NORMAL, 5000, &result));
    EXPECT_EQ(result, 42u);

    // The peer needs 300 ms to answer and the caller gives up after 50, so the answer arrives when
    // nobody waits for it. It must not turn up as the result of the next send, which expects 8.
    EXPECT_FALSE(SendMessageTimeout(peer, kPeerSlow, 300, 0, SMTO_NORMAL, 50, &result));
    EXPECT_EQ(result, 0u);
    // Served after the slow one has answered into a connection already closed.
    EXPECT_TRUE(SendMessageTimeout(peer, kPeerDouble, 4, 0, SMTO_NORMAL, 5000, &result));
    EXPECT_EQ(result, 8u);
    EXPECT_EQ(SendMessage(peer, kPeerDouble, 5, 0), 10);
}

struct Acks {
    std::atomic<DWORD_PTR> tag{0};
};

// Runs on the WindowThread while the test thread polls the tag, hence the atomic.
LRESULT RecordAck(HWND window, UINT message, WPARAM wParam, LPARAM) {
    if (message == kPeerAck) static_cast<Acks*>(GetWindowUserData(window))->tag = wParam;
    return 0;
}

TEST_F(RemoteWindow, CopyDataCarriesItsBytesAndNamesTheSender) {
    HWND peer = StartPeer("serve");
    ASSERT_NE(peer, nullptr);
    Acks acks;
    // The sender's window lives on a thread that pumps, so the peer's posted acknowledgement is
    // dispatched while the test thread waits. It is declared after acks and so destroyed first,
    // while its procedure's data still exists.
    WindowThread sender(&RecordAck, &acks, "CopySender");

    struct Case {
        DWORD_PTR tag;
        std::string text;
    };
    // One larger than a socket record, so it travels in pieces.
    const Case cases[] = {{41, "close now"}, {42, ""}, {43, std::string(200 * 1024, 'q') + "end"}};
    for (const Case& c : cases) {
        // An empty text is sent as a null pointer with size 0.
        COPYDATASTRUCT data{c.tag, DWORD(c.text.size()), c.text.empty() ? nullptr : const_cast<char*>(c.text.data())};
        DWORD_PTR result = 0;
        EXPECT_TRUE(SendMessageTimeout(peer, WM_COPYDATA, WPARAM(sender.Window()), LPARAM(&data), SMTO_NORMAL, 5000,
                                       &result))
            << c.tag;
        // "close now" has 9 bytes, so 1009 is expected. The bias makes even the empty text answer
        // 1000, which a send that failed with 0 could not match.
        EXPECT_EQ(result, DWORD_PTR(c.text.size()) + kPeerCopyBias) << c.tag;
        EXPECT_TRUE(m_peer->WaitForError("copied: " + std::to_string(c.tag) + " " + c.text + "\n")) << c.tag;
        EXPECT_TRUE(WaitUntil([&] { return acks.tag.load() == c.tag; })) << "no answer to the sender's window";
    }
    // WM_COPYDATA carries a pointer that is valid just for the length of a send, so posting it
    // must be refused.
    EXPECT_FALSE(PostMessage(peer, WM_COPYDATA, 0, 0));
}

TEST_F(RemoteWindow, ReportsTheVisibilityItsProgramGaveIt) {
    HWND peer = StartPeer("serve");
    ASSERT_NE(peer, nullptr);
    EXPECT_FALSE(IsWindowVisible(peer));
    // ShowWindow returns whether the window was visible before: FALSE for this first show, TRUE
    // for the hide below.
    EXPECT_EQ(SendMessage(peer, kPeerShow, SW_SHOW, 0), FALSE);
    EXPECT_TRUE(IsWindowVisible(peer));
    EXPECT_EQ(FindWindowA(kPeerClass, "peer"), peer) << "a shown window is found as before";
    EXPECT_EQ(SendMessage(peer, kPeerShow, SW_HIDE, 0), TRUE);
    EXPECT_FALSE(IsWindowVisible(peer));

    // Shown again so that the last check means something: a hidden window would be reported as not
    // visible even with its program running.
    EXPECT_EQ(SendMessage(peer, kPeerShow, SW_SHOW, 0), FALSE);
    PostMessage(peer, WM_CLOSE, 0, 0);
    // Waiting for the exit first ensures the program is gone when its window is asked about.
    EXPECT_EQ(m_peer->WaitForExit(), 0);
    EXPECT_FALSE(IsWindowVisible(peer)) << "a window that is gone is not visible";
}

}  // namespace
