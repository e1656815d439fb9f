// The dispatcher every link runs: the host answers ping, drops noop, hands connect to the main
// window and forwards everything else to the link's peer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "host_messages.h"
#include "test_link.h"
#include "wait.h"

namespace {

// Both expected outputs are compared whole, so an empty answeredOnLink or forwardedToPeer asserts
// that nothing at all was written there.
struct DispatchCase {
    const char* name;
    Bytes input;
    Bytes answeredOnLink;
    Bytes forwardedToPeer;
};

void PrintTo(const DispatchCase& c, std::ostream* os) { *os << c.name; }

class DispatchTest : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(DispatchTest, AnswersDropsOrForwards) {
    const DispatchCase& c = GetParam();
    UserRecord user{3, "Ann", 0};
    auto link = TestLink::Create(&user);
    auto peer = TestLink::Create();
    link->SetPeer(peer);
    link->Feed(c.input);
    link->ProcessIncoming();
    EXPECT_EQ(link->Written(), c.answeredOnLink);
    EXPECT_EQ(peer->Written(), c.forwardedToPeer);
}

// 70000 bytes don't fit the 16-bit length, so this packet carries the seven-byte extended header,
// and the forwarding case shows that header and payload both reach the peer unchanged.
const Bytes kBig = MakePacketBytes(41, Bytes(70000, 0x42));

// The ping arrives with a two-byte payload and is answered with length zero, so the payload is not
// echoed.
INSTANTIATE_TEST_SUITE_P(
    Commands, DispatchTest,
    ::testing::Values(DispatchCase{"PingAnsweredEmpty", {0x05, 0x02, 0x00, 0x61, 0x62}, {0x05, 0x00, 0x00}, {}},
                      DispatchCase{"NoopDropped", {0x06, 0x01, 0x00, 0x61}, {}, {}},
                      DispatchCase{"DataForwarded", {0x23, 0x02, 0x00, 0x48, 0x69}, {}, {0x23, 0x02, 0x00, 0x48, 0x69}},
                      DispatchCase{"ExtendedForwardedWhole", kBig, {}, kBig},
                      DispatchCase{"HostCommandRangeForwarded", {0x01, 0x00, 0x00}, {}, {0x01, 0x00, 0x00}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Dispatch, ForwardWithoutPeerDropsThePacket) {
    auto link = TestLink::Create();
    link->Feed({0x23, 0x00, 0x00});
    link->ProcessIncoming();
    EXPECT_TRUE(link->Written().empty());
    // Nothing pending means the packet was consumed. Had it been left in the input, the next read
    // would start on it again.
    EXPECT_EQ(link->Pending(), 0u);
}

// The main window sits on this test's thread; the link reads on a thread of its own, as a port does.
struct ConnectWindow {
    // Runs on the thread that pumps the window's messages. wParam carries the link's UserRecord
    // and lParam the raw packet, which is copied so that the test can compare it after the reader
    // has finished.
    static LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = static_cast<ConnectWindow*>(GetWindowUserData(window));
        if (message != WM_HOST_CONNECT) return 0;
        self->user = reinterpret_cast<UserRecord*>(wParam);
        auto* packet = reinterpret_cast<const BYTE*>(lParam);
        self->packet.assign(packet, packet + PacketTotalSize(packet));
        // The reader sets senderDone after ProcessIncoming returns. Finding it still false here
        // shows that the link is held inside the call until this procedure returns.
        self->senderStillWaiting = !self->senderDone.load();
        self->calls++;
        return 1;
    }
    UserRecord* user = nullptr;
    Bytes packet;
    bool senderStillWaiting = false;
    // Atomic because the reader thread writes it while the window's thread reads it.
    std::atomic<bool> senderDone{false};
    int calls = 0;
};

// Messages sent from another thread are delivered while this thread is inside PeekMessage, so the
// loop must keep running for the sender to get on.
void PumpUntil(const std::function<bool()>& done) {
    ASSERT_TRUE(WaitUntil([&] {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
        return done();
    }));
}

TEST(Dispatch, ConnectIsSentToTheMainWindowWhileTheLinkWaits) {
    ConnectWindow target;
    HWND window = CreateWindowA("TestFrame", "Test", &ConnectWindow::Procedure, &target);
    UserRecord user{3, "None", 0};
    auto link = TestLink::Create(&user, window);
    auto peer = TestLink::Create();
    link->SetPeer(peer);
    // The length is given because a plain C string would end at the first NUL: 11 + 1 + 3 + 1 + 1
    // = 17 bytes, the last being the flag.
    const Bytes connect = MakePacketBytes(LINK_CONNECT, std::string("TavolinChat\0Ann\0\1", 17));
    link->Feed(connect);
    std::thread reader([&] {
        link->ProcessIncoming();
        target.senderDone = true;
    });
    // Pumping has to come before the join: the reader waits for this thread to handle the message,
    // so joining first would block both.
    PumpUntil([&] { return target.senderDone.load(); });
    reader.join();
    EXPECT_EQ(target.calls, 1);
    EXPECT_EQ(target.user, &user);
    EXPECT_EQ(target.packet, connect);
    EXPECT_TRUE(target.senderStillWaiting);
    EXPECT_TRUE(peer->Written().empty());
    DestroyWindow(window);
}

TEST(Dispatch, ConnectOnALinkWithoutUserIsDropped) {
    ConnectWindow target;
    HWND window = CreateWindowA("TestFrame", "Test", &ConnectWindow::Procedure, &target);
    // The window is real and the user is null, so zero calls can be put down to the missing user.
    auto link = TestLink::Create(nullptr, window);
    auto peer = TestLink::Create();
    link->SetPeer(peer);
    link->Feed(MakePacketBytes(LINK_CONNECT, std::string("TavolinChat")));
    link->ProcessIncoming();
    EXPECT_EQ(target.calls, 0);
    EXPECT_TRUE(peer->Written().empty());
    DestroyWindow(window);
}

}  // namespace
