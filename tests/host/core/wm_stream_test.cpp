// A user's packets through CWMStream to a real plugin thread and back through the user's own
// reply thread or the reply server; links destroyed while traffic runs through them.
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

enum class Replies { OwnThread, Server };

class EchoPluginTest : public ::testing::TestWithParam<Replies> {
protected:
    void SetUp() override {
        m_dir.AddPlugin("Echo");
        ASSERT_EQ(m_table.LoadPlugin("Echo", nullptr), 0);
        m_pluginThread = m_table.GetPlugin(0)->threadId;
        if (GetParam() == Replies::Server) {
            m_replies = CReplyServer::Start();
            ASSERT_TRUE(m_replies);
        }
    }
    void TearDown() override {
        if (m_replies) m_replies->Stop();
    }
    std::unique_ptr<AttachedUser> User(DWORD id, const std::string& name) {
        return std::make_unique<AttachedUser>(id, name, m_pluginThread, true, m_replies);
    }

    TempHostDirectory m_dir;
    PluginTable m_table{m_dir.Path()};
    DWORD m_pluginThread = 0;
    std::shared_ptr<CReplyServer> m_replies;
};

INSTANTIATE_TEST_SUITE_P(Replies, EchoPluginTest, ::testing::Values(Replies::OwnThread, Replies::Server),
                         [](const auto& info) { return info.param == Replies::Server ? "Server" : "OwnThread"; });

TEST_P(EchoPluginTest, SeventyThousandBytesThereAndBackWhole) {
    auto user = User(100, "Ann");
    AttachedUser& ann = *user;
    ASSERT_TRUE(ann.Handheld().WaitForPackets(1));  // the plugin's greeting
    ann.Handheld().ClearWritten();

    Bytes payload(70000);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = BYTE(i * 7 + 1);
    const Bytes packet = MakePacketBytes(0x40, payload);
    ann.Send(packet);
    ASSERT_TRUE(ann.Handheld().WaitForPackets(1));
    EXPECT_EQ(ann.Handheld().WrittenPackets(), std::vector<Bytes>{packet});
}

TEST_P(EchoPluginTest, LeavingTellsThePluginAndLateRepliesAreFreed) {
    RecordingDebugSink debug;
    auto user = User(101, "Bea");
    AttachedUser& bea = *user;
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
TEST_P(EchoPluginTest, DestroyingLinksUnderTrafficIsSafe) {
    constexpr int kRounds = 40;
    std::vector<std::unique_ptr<AttachedUser>> users;  // records stay valid until the plugin is gone
    for (int round = 0; round < kRounds; ++round) {
        users.push_back(User(100, "Ann"));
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
