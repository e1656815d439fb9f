// TavolinChat loaded for real: who hears of joins and leaves, and where lines go.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "attached_user.h"
#include "chat_protocol.h"
#include "host_directory.h"
#include "plugin_table.h"

namespace {

// Builds a packet whose payload is one length byte, the name, then the data with nothing to end
// it. Chat(CHAT_USER_JOINED, "Ann") has the payload 03 'A' 'n' 'n'. The length is cast to a byte,
// so a name over 255 characters must be cut before it comes here, or the byte would not match the
// name.
Bytes Chat(BYTE command, const std::string& name, const std::string& data = "") {
    Bytes payload{BYTE(name.size())};
    payload.insert(payload.end(), name.begin(), name.end());
    payload.insert(payload.end(), data.begin(), data.end());
    return MakePacketBytes(command, payload);
}

// On the way to the plugin the name is the receiver's; in the line the plugin delivers, the same
// place holds the sender's.
Bytes ToOne(const std::string& target, const std::string& message) { return Chat(CHAT_TO_ONE, target, message); }

class ChatTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir.AddPlugin("TavolinChat");
        // A fatal failure here keeps the test body from running, so Join can use GetPlugin(0)
        // without checking it.
        ASSERT_EQ(m_table.LoadPlugin("TavolinChat", nullptr), 0);
    }

    AttachedUser& Join(const std::string& name, bool join = true) {
        m_users.push_back(
            std::make_unique<AttachedUser>(DWORD(100 + m_users.size()), name, m_table.GetPlugin(0)->threadId, join));
        return *m_users.back();
    }

    // Everything each user got so far, once `marker` (a line to all) has reached all of them:
    // the plugin posts in order, so nothing sent before the marker is still on its way.
    std::vector<std::vector<Bytes>> Settle(AttachedUser& from) {
        // The payload is the bare text; the plugin puts the sender's name in front, hence the
        // different packet to wait for. `from` must still be attached, or no marker goes out.
        from.Send(MakePacketBytes(CHAT_TO_ALL, std::string("marker")));
        std::vector<std::vector<Bytes>> got;
        const Bytes marker = Chat(CHAT_TO_ALL, from.Record()->name, "marker");
        for (auto& user : m_users) {
            // Users who have left get no entry, so indexes in the result move up: once Bob is
            // gone, got[1] is Cy.
            if (!user->Attached()) continue;
            EXPECT_TRUE(WaitUntilLast(user->Handheld(), marker)) << user->Record()->name;
            auto packets = user->Handheld().WrittenPackets();
            packets.pop_back();
            got.push_back(packets);
            // Each call starts from an empty record, which is why tests call Settle once just to
            // drop the join notices.
            user->Handheld().ClearWritten();
        }
        return got;
    }

    // Waits for packet n, compares it, then goes on to n + 1, so packets ahead of the marker are
    // stepped over. It is false once an awaited packet does not come.
    static bool WaitUntilLast(TestLink& link, const Bytes& packet) {
        for (size_t n = 1; link.WaitForPackets(n); ++n) {
            if (link.WrittenPackets()[n - 1] == packet) return true;
        }
        return false;
    }

    // The order of these members matters: m_table is built from m_dir's path, and destruction runs
    // backwards, so the users go first, then the table, then the directory.
    TempHostDirectory m_dir;
    PluginTable m_table{m_dir.Path()};
    std::vector<std::unique_ptr<AttachedUser>> m_users;
};

TEST_F(ChatTest, JoinersLearnTheirOwnNameThenEveryoneAlreadyThere) {
    AttachedUser& ann = Join("Ann");
    AttachedUser& bob = Join("Bob");
    AttachedUser& cy = Join("Cy");
    auto got = Settle(ann);
    const Bytes joinedAnn = Chat(CHAT_USER_JOINED, "Ann"), joinedBob = Chat(CHAT_USER_JOINED, "Bob"),
                joinedCy = Chat(CHAT_USER_JOINED, "Cy");
    EXPECT_EQ(got[0], (std::vector<Bytes>{joinedAnn, joinedBob, joinedCy}));
    // Bob came second: his own name, then Ann who was there before him, then Cy who came later.
    EXPECT_EQ(got[1], (std::vector<Bytes>{joinedBob, joinedAnn, joinedCy}));
    EXPECT_EQ(got[2], (std::vector<Bytes>{joinedCy, joinedAnn, joinedBob}));
    (void)bob;
    (void)cy;
}

// Joins that wait together, behind lines, are told as joins one at a time are.
TEST_F(ChatTest, ABurstOfJoinsGivesEveryoneItsOwnNameFirstThenEveryoneInTheOrderTheyJoined) {
    AttachedUser& ann = Join("Ann");
    Settle(ann);
    std::vector<std::string> names{"Ann"};
    for (int i = 0; i < 12; ++i) {
        names.push_back("u" + std::to_string(i));
        Join(names.back(), false);
    }
    // Posted in one go, so most of them wait in the plugin's queue together.
    std::vector<Bytes> lines;
    for (int i = 0; i < 20; ++i) {
        ann.Send(MakePacketBytes(CHAT_TO_ALL, "a" + std::to_string(i)));
        lines.push_back(Chat(CHAT_TO_ALL, "Ann", "a" + std::to_string(i)));
    }
    for (size_t u = 1; u < m_users.size(); ++u) m_users[u]->JoinPlugin();
    auto got = Settle(ann);
    ASSERT_EQ(got.size(), names.size());
    std::vector<Bytes> seenByAnn = lines;
    for (size_t n = 1; n < names.size(); ++n) seenByAnn.push_back(Chat(CHAT_USER_JOINED, names[n]));
    EXPECT_EQ(got[0], seenByAnn);
    for (size_t u = 1; u < names.size(); ++u) {
        SCOPED_TRACE(names[u]);
        std::vector<Bytes> expected{Chat(CHAT_USER_JOINED, names[u])};
        for (size_t n = 0; n < names.size(); ++n)
            if (n != u) expected.push_back(Chat(CHAT_USER_JOINED, names[n]));
        EXPECT_EQ(got[u], expected);
    }
}

TEST_F(ChatTest, OthersHearOfALeaverWhoHearsNothing) {
    AttachedUser& ann = Join("Ann");
    AttachedUser& bob = Join("Bob");
    Join("Cy");
    Settle(ann);
    bob.Leave();
    auto got = Settle(ann);
    ASSERT_EQ(got.size(), 2u);  // Bob has no route any more
    EXPECT_EQ(got[0], std::vector<Bytes>{Chat(CHAT_USER_LEFT, "Bob")});
    EXPECT_EQ(got[1], std::vector<Bytes>{Chat(CHAT_USER_LEFT, "Bob")});
    // Settle passes over Bob, so his record was last cleared before he left. Empty means he got
    // neither a notice of his own leaving nor the marker.
    EXPECT_TRUE(bob.Handheld().WrittenPackets().empty());
}

// Lines waiting together go out together; a join among them still comes between them.
TEST_F(ChatTest, ABurstOfLinesKeepsItsOrderAroundAJoin) {
    AttachedUser& ann = Join("Ann");
    AttachedUser& bob = Join("Bob");
    Settle(ann);
    std::vector<Bytes> before, after;
    // Nothing waits between the sends, so lines can pile up in the plugin's queue.
    for (int i = 0; i < 50; ++i) {
        ann.Send(MakePacketBytes(CHAT_TO_ALL, "a" + std::to_string(i)));
        before.push_back(Chat(CHAT_TO_ALL, "Ann", "a" + std::to_string(i)));
    }
    // The join is posted after Ann's 50 lines and before Bob's 50, and must show up at that very
    // place for everyone.
    Join("Cy");
    for (int i = 0; i < 50; ++i) {
        bob.Send(MakePacketBytes(CHAT_TO_ALL, "b" + std::to_string(i)));
        after.push_back(Chat(CHAT_TO_ALL, "Bob", "b" + std::to_string(i)));
    }
    auto got = Settle(ann);
    ASSERT_EQ(got.size(), 3u);
    std::vector<Bytes> seenByAnn = before;
    seenByAnn.push_back(Chat(CHAT_USER_JOINED, "Cy"));
    seenByAnn.insert(seenByAnn.end(), after.begin(), after.end());
    EXPECT_EQ(got[0], seenByAnn);
    EXPECT_EQ(got[1], seenByAnn);
    // Cy sees none of Ann's lines, as they were posted before the join, but all of Bob's.
    std::vector<Bytes> seenByCy{Chat(CHAT_USER_JOINED, "Cy"), Chat(CHAT_USER_JOINED, "Ann"), Chat(CHAT_USER_JOINED, "Bob")};
    seenByCy.insert(seenByCy.end(), after.begin(), after.end());
    EXPECT_EQ(got[2], seenByCy);
}

TEST_F(ChatTest, LineToAllWithEmptyPayloadCarriesOnlyTheSenderName) {
    AttachedUser& ann = Join("Ann");
    Join("Bob");
    Settle(ann);
    ann.Send({CHAT_TO_ALL, 0x00, 0x00});
    auto got = Settle(ann);
    // The payload length is 4, low byte first: the name's length byte and three letters.
    const Bytes expected{CHAT_TO_ALL, 0x04, 0x00, 0x03, 'A', 'n', 'n'};
    EXPECT_EQ(got[0], std::vector<Bytes>{expected});
    EXPECT_EQ(got[1], std::vector<Bytes>{expected});
}

TEST_F(ChatTest, PrivateLinesGoToEveryExactNameThenBackToTheSender) {
    struct Case {
        const char* target;
        std::vector<size_t> receivers;  // users who get the line, in the order their links see it
    };
    // Users: 0 Ann (the sender), 1 Bo, 2 Bo, 3 bo.
    const Case cases[] = {
        {"Bo", {1, 2, 0}},
        {"Ann", {0, 0}},  // the sender's own name: once as a match, once as the echo
        {"BO", {0}},      // letter case differs: only the echo
        {"Nobody", {0}},
    };
    AttachedUser& ann = Join("Ann");
    Join("Bo");
    Join("Bo");
    Join("bo");
    Settle(ann);
    for (const Case& c : cases) {
        ann.Send(ToOne(c.target, "psst"));
        auto got = Settle(ann);
        std::vector<size_t> counts(got.size());
        for (size_t user = 0; user < got.size(); ++user) {
            for (const Bytes& packet : got[user]) {
                // The echo is the same packet as the delivered line: it names Ann, not the target.
                EXPECT_EQ(packet, Chat(CHAT_TO_ONE, "Ann", "psst")) << c.target;
                counts[user]++;
            }
        }
        std::vector<size_t> expected(got.size());
        // Turns the receivers into counts per user: {1, 2, 0} becomes 1, 1, 1, 0 and {0, 0}
        // becomes 2, 0, 0, 0.
        for (size_t user : c.receivers) expected[user]++;
        EXPECT_EQ(counts, expected) << c.target;
    }
}

TEST_F(ChatTest, MalformedAndForeignPacketsAreIgnored) {
    AttachedUser& ann = Join("Ann");
    Join("Bob");
    Settle(ann);
    ann.Send({CHAT_TO_ONE, 0x00, 0x00});                   // no name length at all
    ann.Send({CHAT_TO_ONE, 0x03, 0x00, 0x09, 'B', 'o'});   // name runs past the payload
    // A length above 127 would turn negative if it were read as a signed char.
    ann.Send({CHAT_TO_ONE, 0x02, 0x00, 0xC8, 'B'});        // length byte 200
    ann.Send({0x50, 0x01, 0x00, 0x41});                     // not a chat command
    // The marker still has to arrive, so this also shows that the plugin goes on serving after
    // such packets.
    auto got = Settle(ann);
    EXPECT_TRUE(got[0].empty());
    EXPECT_TRUE(got[1].empty());
}

TEST_F(ChatTest, NameLongerThanItsLengthByteIsCut) {
    const std::string longName(300, 'n');
    AttachedUser& ann = Join("Ann");
    Join(longName);
    auto got = Settle(ann);
    // 255 is the most a length byte can hold. A bare cast of 300 would give 44 and leave the rest
    // of the name to be read as data.
    const Bytes joinedAnn = Chat(CHAT_USER_JOINED, "Ann"), joinedLong = Chat(CHAT_USER_JOINED, longName.substr(0, 255));
    EXPECT_EQ(got[0], (std::vector<Bytes>{joinedAnn, joinedLong}));
    EXPECT_EQ(got[1], (std::vector<Bytes>{joinedLong, joinedAnn}));
}

}  // namespace
