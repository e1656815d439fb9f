// A user's packets through CWMStream to a real plugin thread and back through the reply thread;
// links destroyed while traffic runs through them.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>

#include "attached_user.h"
#include "host_directory.h"
#include "plugin_table.h"
#include "recording_shell.h"
#include "test_link.h"
#include "user_entry.h"
#include "wait.h"
#include "wm_stream.h"

namespace {

class EchoPluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir.AddPlugin("Echo");
        ASSERT_EQ(m_table.LoadPlugin("Echo", nullptr), 0);
        m_pluginThread = m_table.GetPlugin(0)->threadId;
    }

    TempHostDirectory m_dir;
    PluginTable m_table{m_dir.Path()};
    DWORD m_pluginThread = 0;
};

TEST_F(EchoPluginTest, SeventyThousandBytesThereAndBackWhole) {
    AttachedUser ann(100, "Ann", m_pluginThread);
    ASSERT_TRUE(ann.Handheld().WaitForPackets(1));  // the plugin's greeting
    ann.Handheld().ClearWritten();

    Bytes payload(70000);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = BYTE(i * 7 + 1);
    const Bytes packet = MakePacketBytes(0x40, payload);
    ann.Send(packet);
    ASSERT_TRUE(ann.Handheld().WaitForPackets(1));
    EXPECT_EQ(ann.Handheld().WrittenPackets(), std::vector<Bytes>{packet});
}

TEST_F(EchoPluginTest, LeavingTellsThePluginAndLateRepliesAreFreed) {
    RecordingDebugSink debug;
    AttachedUser bea(101, "Bea", m_pluginThread);
    ASSERT_TRUE(bea.Handheld().WaitForPackets(1));
    // Replies to packets still queued when the user leaves find no link and are freed unread.
    for (int i = 0; i < 50; ++i) bea.Send({0x31, 0x00, 0x00});
    bea.Leave();
    EXPECT_TRUE(WaitUntil([&] { return debug.Text().find("Echo: left 101\n") != std::string::npos; }));
    EXPECT_LE(bea.Handheld().WrittenPackets().size(), 51u);
}

// The handheld sends without pause while its route is torn down, and while the handheld's own
// link is destroyed under the reply thread. Sanitizer builds check this for use-after-free and
// races; the plain build checks that it neither hangs nor crashes.
TEST_F(EchoPluginTest, DestroyingLinksUnderTrafficIsSafe) {
    constexpr int kRounds = 40;
    std::vector<std::unique_ptr<AttachedUser>> users;  // records stay valid until the plugin is gone
    for (int round = 0; round < kRounds; ++round) {
        users.push_back(std::make_unique<AttachedUser>(100, "Ann", m_pluginThread));
        AttachedUser& user = *users.back();
        std::atomic<bool> stop{false};
        std::thread sender([&] {
            while (!stop.load()) user.Send({0x32, 0x02, 0x00, 0x01, 0x02});
        });
        ASSERT_TRUE(user.Handheld().WaitForPackets(3));
        if (round % 2 == 1) user.Handheld().Destroy();
        user.Leave();
        stop = true;
        sender.join();
    }
    m_table.UnloadAll();
}

}  // namespace

namespace {

// The reply thread takes every packet already waiting at once; the quit among them still ends it.
TEST(ReplyThread, EndsWhenItsLinkGoesThoughPacketsWaitBeforeAndAfterTheQuit) {
    std::shared_ptr<UserRecord> user = MakeUserRecord(100, "Ann");
    std::shared_ptr<CWMStream> link = CWMStream::Create(nullptr, user, 0, LogSettings{});
    const DWORD reply = link->GetReplyThreadId();
    auto post = [&] { return PostPacket(reply, PM_PACKET_TO_USER, reinterpret_cast<WPARAM>(user.get()), PacketAlloc(0x40, 0)); };
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(post());
    link->Destroy();
    for (int i = 0; i < 100; ++i) post();
    EXPECT_TRUE(WaitUntil([&] { return !post(); })) << "the reply thread still runs";
}

}  // namespace
