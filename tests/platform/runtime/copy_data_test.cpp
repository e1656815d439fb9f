/*
 * Sends WM_COPYDATA to a window on another thread and to one on the calling thread, and compares
 * what the procedure received with what was sent. RecordCopy notes the sender, tag, bytes and data
 * address in the Seen attached to its window, and the tests read them back. The release and
 * holding flags let a test stop the procedure midway, so that a send can time out while its data
 * is still unread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "runtime_helpers.h"

namespace {

// What a WM_COPYDATA procedure saw, read when the test lets it.
struct Seen {
    std::atomic<bool> holding{false};
    std::atomic<bool> release{true};
    std::atomic<bool> done{false};
    // These plain fields are not locked: the test reads them only after a send has returned its
    // result or done has become true.
    WPARAM from = 0;
    DWORD_PTR tag = 0;
    std::string bytes;
    const void* at = nullptr;
};

LRESULT RecordCopy(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_COPYDATA) return 0;
    auto* seen = static_cast<Seen*>(GetWindowUserData(window));
    seen->holding = true;
    WaitUntil([&] { return seen->release.load(); });
    const auto& data = *reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    seen->from = wParam;
    seen->tag = data.dwData;
    seen->at = data.lpData;
    seen->bytes.assign(static_cast<const char*>(data.lpData), data.cbData);
    // Set last, so a test that sees done also sees the fields written above.
    seen->done = true;
    return LRESULT(data.cbData);
}

TEST(CopyData, ReachesAnotherThreadAsACopyAndTheOwnThreadAsIs) {
    // The explicit length, 9 + 1 + 11 = 21, keeps the text from ending at the embedded zero.
    const std::string text("hand-over\0with a zero", 21);
    COPYDATASTRUCT data{0xC0FFEE, DWORD(text.size()), const_cast<char*>(text.data())};
    HWND from = reinterpret_cast<HWND>(uintptr_t(77));

    Seen other;
    WindowThread owner(&RecordCopy, &other);
    EXPECT_EQ(SendMessage(owner.Window(), WM_COPYDATA, WPARAM(from), LPARAM(&data)), LRESULT(text.size()));
    EXPECT_EQ(other.from, WPARAM(from));
    EXPECT_EQ(other.tag, 0xC0FFEEu);
    EXPECT_EQ(other.bytes, text);
    EXPECT_NE(other.at, text.data());

    Seen own;
    HWND window = CreateWindowA("CopyHere", "", &RecordCopy, &own);
    EXPECT_EQ(SendMessage(window, WM_COPYDATA, 0, LPARAM(&data)), LRESULT(text.size()));
    EXPECT_EQ(own.bytes, text);
    EXPECT_EQ(own.at, text.data());

    COPYDATASTRUCT empty{5, 0, nullptr};
    EXPECT_EQ(SendMessage(owner.Window(), WM_COPYDATA, 0, LPARAM(&empty)), 0);
    // A reply of 0 is also what RecordCopy gives for other messages, so the tag shows that the
    // empty send arrived.
    EXPECT_EQ(other.tag, 5u);
    EXPECT_EQ(other.at, nullptr);

    EXPECT_FALSE(PostMessage(window, WM_COPYDATA, 0, LPARAM(&data))) << "its data would not outlive the post";
    DestroyWindow(window);
}

TEST(CopyData, OutlivesASenderThatGaveUp) {
    Seen seen;
    // Must be cleared before the send, or the procedure would finish without being held.
    seen.release = false;
    WindowThread owner(&RecordCopy, &seen);
    const std::string text = "still here";
    auto* buffer = new char[text.size()];
    std::memcpy(buffer, text.data(), text.size());
    COPYDATASTRUCT data{1, DWORD(text.size()), buffer};
    DWORD_PTR result = 0;
    EXPECT_FALSE(SendMessageTimeout(owner.Window(), WM_COPYDATA, 0, LPARAM(&data), SMTO_NORMAL, 500, &result));
    ASSERT_TRUE(seen.holding.load()) << "the receiver had taken the send before the time ran out";

    // The sender frees its data; the procedure reads only afterwards.
    std::memset(buffer, 'x', text.size());
    delete[] buffer;
    seen.release = true;
    ASSERT_TRUE(WaitUntil([&] { return seen.done.load(); }));
    EXPECT_EQ(seen.bytes, text);
}

}  // namespace
