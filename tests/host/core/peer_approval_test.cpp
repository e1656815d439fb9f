// Who from the network may use the host: answers, what is kept in the settings, refusals that
// last ten minutes, and the texts the user reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "host_directory.h"
#include "listener_state.h"
#include "main_frame.h"
#include "peer_approval.h"

namespace {

using Verdict = PeerApproval::Verdict;
using std::chrono::minutes;
using std::chrono::seconds;

// The defaults let refused texts leave out name and address, which are not compared for them.
struct ArgumentCase {
    const char* text;
    bool valid;
    const char* name = "";
    const char* address = "";
};

TEST(ApproveArgument, NameAtDottedAddress) {
    // One byte over the limit. Dropping its first character below gives a name of exactly the
    // limit, which must be accepted.
    const std::string longName(PeerApproval::MAX_NAME_BYTES + 1, 'n');
    for (const ArgumentCase& c : std::initializer_list<ArgumentCase>{
             {"Ann@10.0.0.2", true, "Ann", "10.0.0.2"},
             {"Ann Smith@192.168.1.20", true, "Ann Smith", "192.168.1.20"},
             {"a@b@10.0.0.2", true, "a@b", "10.0.0.2"},  // the address is what follows the last '@'
             {"Ann", false},
             {"@10.0.0.2", false},
             {"Ann@", false},
             {"Ann@10.0.0", false},
             {"Ann@10.0.0.256", false},
             {"Ann@10.0.0.2.5", false},
             {"Ann@10.0.0.2x", false},
             {"Ann@pc.local", false},
             {"Ann\nSmith@10.0.0.2", false},
         }) {
        auto parsed = ParseApproveArgument(c.text);
        // Stops the test on a mismatch, since the lines below dereference the result.
        ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
        if (!c.valid) continue;
        EXPECT_EQ(parsed->name, c.name);
        EXPECT_EQ(parsed->address, c.address);
    }
    EXPECT_FALSE(ParseApproveArgument(longName + "@10.0.0.2"));
    EXPECT_TRUE(ParseApproveArgument(longName.substr(1) + "@10.0.0.2"));
}

// A null connect or listening means that this text isn't checked for the case.
struct TextCase {
    const char* what;
    ListenerState state;
    bool allowed;
    const char* connect;
    const char* listening;
};

TEST(ListenerTexts, WhereHandheldsConnectAndWhatListens) {
    for (const TextCase& c : std::initializer_list<TextCase>{
             {"off", {}, false, "Network connections are off", "Not listening on the network"},
             {"every address, one PC address", {true, true, "", {"192.168.1.20"}}, true,
              "Handhelds connect to 192.168.1.20, port 4343",
              "Listening on every address: handhelds on port 4343, network plugins on port 4242"},
             {"every address, three", {true, true, "", {"192.168.1.20", "10.0.0.5", "172.17.0.1"}}, true,
              "Handhelds connect to 192.168.1.20, 10.0.0.5 or 172.17.0.1, port 4343", nullptr},
             {"no network at all", {true, true, "", {}}, true, "Handhelds connect to 127.0.0.1, port 4343", nullptr},
             {"one address", {true, true, "127.0.0.1", {}}, true, "Handhelds connect to 127.0.0.1, port 4343",
              "Listening on 127.0.0.1: handhelds on port 4343, network plugins on port 4242"},
             {"handheld port taken", {false, false, "", {"192.168.1.20"}}, true,
              "Network connections are off: port 4343 could not be opened", "Not listening on the network"},
             {"plugin port taken", {true, false, "", {"192.168.1.20"}}, true, nullptr,
              "Listening on every address: handhelds on port 4343, network plugins off (port 4242 could not be "
              "opened)"},
         }) {
        if (c.connect) {
            EXPECT_EQ(HandheldsConnectText(c.state, c.allowed), c.connect) << c.what;
        }
        if (c.listening) {
            EXPECT_EQ(ListeningText(c.state, c.allowed), c.listening) << c.what;
        }
    }
}

// Time is passed in as an argument, so the tests move the clock by adding to m_start and don't
// have to wait.
class PeerApprovalTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", m_config.Path().c_str(), 1);
        Reopen();
    }
    // A host started again: the same settings, nothing else remembered.
    void Reopen() {
        // The approval object works on the store it was given, so it has to go before the store is
        // replaced. The member order gives the same sequence on destruction.
        m_approval.reset();
        m_store = std::make_unique<RegistryKey>();
        ASSERT_TRUE(m_store->Open(HKEY_CURRENT_USER, APPROVED_PEERS_KEY));
        m_approval = std::make_unique<PeerApproval>(*m_store);
    }
    // The connection number is the test's own choice: using one again means the same connection, a
    // new one means another arrival.
    PeerApproval::Arrival Arrive(uint64_t connection, const PeerIdentity& peer, PeerApproval::Clock::duration later = {}) {
        return m_approval->Arrive(connection, peer, m_start + later);
    }
    // Arrives at m_start and expects a fresh question. The result is its id, or 0 if none was
    // asked, so the id can be passed straight to Answer.
    uint64_t Asked(uint64_t connection, const PeerIdentity& peer) {
        auto arrival = Arrive(connection, peer);
        EXPECT_EQ(arrival.verdict, Verdict::Wait);
        EXPECT_TRUE(arrival.asked);
        return arrival.asked ? arrival.asked->id : 0;
    }

    const PeerIdentity ann{PeerKind::Handheld, "Ann", "10.0.0.2"};
    const PeerApproval::Clock::time_point m_start = PeerApproval::Clock::now();
    TempHostDirectory m_config;
    std::unique_ptr<RegistryKey> m_store;
    std::unique_ptr<PeerApproval> m_approval;
};

TEST_F(PeerApprovalTest, OneQuestionPerPeerAndAllowOnceLetsInOnlyTheConnectionsThatWaited) {
    const uint64_t question = Asked(1, ann);
    auto second = Arrive(2, ann);
    EXPECT_EQ(second.verdict, Verdict::Wait);
    // Connection 2 waits on the question of connection 1, because both name the same peer. One
    // answer therefore settles both, as the list of connections shows.
    EXPECT_FALSE(second.asked) << "the question already up covers it";
    EXPECT_EQ(m_approval->Questions().size(), 1u);

    auto settled = m_approval->Answer(question, ApprovalAnswer::AllowOnce, m_start);
    ASSERT_TRUE(settled);
    EXPECT_TRUE(settled->allowed);
    EXPECT_EQ(settled->connections, (std::vector<uint64_t>{1, 2}));
    // An id is used up by its first answer, and a second answer gets an empty result.
    EXPECT_FALSE(m_approval->Answer(question, ApprovalAnswer::AllowOnce, m_start)) << "answered once";

    // AllowOnce is remembered for the connection and not for the peer: connection 1 passes again,
    // connection 3 needs a new question, and nothing is stored.
    EXPECT_EQ(Arrive(1, ann).verdict, Verdict::Pass) << "its connect packets pass from now on";
    EXPECT_TRUE(Asked(3, ann)) << "a new connection is asked about again";
    EXPECT_TRUE(m_approval->ApprovedPeers().empty());
}

TEST_F(PeerApprovalTest, AlwaysAllowIsStoredWithItsTimeAndSurvivesARestart) {
    ASSERT_TRUE(m_approval->Answer(Asked(1, ann), ApprovalAnswer::AlwaysAllow, m_start));
    // The new object knows nothing of connection 1, so connection 7 can pass only on what was read
    // from the settings.
    Reopen();
    EXPECT_EQ(Arrive(7, ann).verdict, Verdict::Pass);
    auto approved = m_approval->ApprovedPeers();
    ASSERT_EQ(approved.size(), 1u);
    EXPECT_EQ(approved[0].peer, ann);
    EXPECT_TRUE(std::regex_match(approved[0].since, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << approved[0].since;
    // The value name is made of the kind, a space and name@address, and its data is the time of
    // approval. Changing this format would lose the approvals already stored.
    EXPECT_EQ(m_store->GetString("Handheld Ann@10.0.0.2"), approved[0].since);

    // The kind, the letter case and the address are part of who it is.
    for (const PeerIdentity& other : {PeerIdentity{PeerKind::Plugin, "Ann", "10.0.0.2"},
                                      PeerIdentity{PeerKind::Handheld, "ann", "10.0.0.2"},
                                      PeerIdentity{PeerKind::Handheld, "Ann", "10.0.0.3"}})
        EXPECT_EQ(Arrive(8, other).verdict, Verdict::Wait) << ApprovedValueName(other);
}

TEST_F(PeerApprovalTest, ARefusalLastsTenMinutesForThatPeerOnly) {
    auto settled = m_approval->Answer(Asked(1, ann), ApprovalAnswer::Refuse, m_start);
    ASSERT_TRUE(settled);
    EXPECT_FALSE(settled->allowed);
    // One second before the limit the refusal still holds. At exactly ten minutes it has ended and
    // the peer is asked about again.
    EXPECT_EQ(Arrive(2, ann, minutes(9) + seconds(59)).verdict, Verdict::Refuse);
    EXPECT_TRUE(m_approval->Questions().empty()) << "refused without a question";
    // Same address but another name, so the refusal of Ann doesn't touch it.
    EXPECT_EQ(Arrive(3, PeerIdentity{PeerKind::Handheld, "Bob", "10.0.0.2"}).verdict, Verdict::Wait);
    EXPECT_EQ(Arrive(4, ann, minutes(10)).verdict, Verdict::Wait);
}

TEST_F(PeerApprovalTest, UnshowableNamesAreRefusedWithoutAQuestion) {
    // An empty name, one with a control character and one of 65 bytes are turned down at once, so
    // the user doesn't get to see such a name in a question.
    for (const std::string& name : {std::string(), std::string("Ann\rBob"), std::string(65, 'x')})
        EXPECT_EQ(Arrive(1, PeerIdentity{PeerKind::Handheld, name, "10.0.0.2"}).verdict, Verdict::Refuse);
    EXPECT_TRUE(m_approval->Questions().empty());
}

TEST_F(PeerApprovalTest, TheQuestionIsWithdrawnWhenTheLastConnectionWaitingOnItLeaves) {
    const uint64_t question = Asked(1, ann);
    Arrive(2, ann);
    // Connection 2 still waits, so the question stays up and no id is returned. When it leaves
    // too, the id comes back for the question to be taken down.
    EXPECT_FALSE(m_approval->Leave(1));
    EXPECT_EQ(m_approval->Leave(2), question);
    // A late answer to a withdrawn question has no effect: even AlwaysAllow stores nothing.
    EXPECT_FALSE(m_approval->Answer(question, ApprovalAnswer::AlwaysAllow, m_start));
    EXPECT_TRUE(m_approval->ApprovedPeers().empty());
}

TEST_F(PeerApprovalTest, AConnectionThatNamesItselfAnewIsAskedAboutTheNewName) {
    const uint64_t first = Asked(1, ann);
    const PeerIdentity bob{PeerKind::Handheld, "Bob", "10.0.0.2"};
    auto renamed = Arrive(1, bob);
    // Connection 1 was the only one waiting on Ann's question, so its new name withdraws that
    // question and asks another in the same step.
    EXPECT_EQ(renamed.withdrawn, first);
    ASSERT_TRUE(renamed.asked);
    ASSERT_TRUE(m_approval->Answer(renamed.asked->id, ApprovalAnswer::AllowOnce, m_start));
    EXPECT_EQ(Arrive(1, bob).verdict, Verdict::Pass);
    // The pass belongs to the connection together with the identity it was given for, so a
    // connection can't be let in under one name and go on under another.
    EXPECT_EQ(Arrive(1, ann).verdict, Verdict::Wait) << "allowed as Bob, not as Ann";
}

TEST_F(PeerApprovalTest, TheTerminalApprovesEveryWaitingKindOfThatNameAndAddress) {
    const PeerIdentity plugin{PeerKind::Plugin, "Ann", "10.0.0.2"};
    Asked(1, ann);
    Asked(2, plugin);
    Asked(3, PeerIdentity{PeerKind::Handheld, "Ann", "10.0.0.9"});
    auto settled = m_approval->ApproveWaiting({"Ann", "10.0.0.2"}, m_start);
    ASSERT_EQ(settled.size(), 2u);
    EXPECT_EQ(m_approval->Questions().size(), 1u);
    Reopen();
    // Both pass after a restart, so approval from the terminal is stored like AlwaysAllow and
    // isn't good for one connection only.
    EXPECT_EQ(Arrive(4, ann).verdict, Verdict::Pass);
    EXPECT_EQ(Arrive(5, plugin).verdict, Verdict::Pass);
    // With nobody of that name waiting, nothing is settled.
    EXPECT_TRUE(m_approval->ApproveWaiting({"Nobody", "10.0.0.2"}, m_start).empty());
}

TEST_F(PeerApprovalTest, ForgettingAPeerHandsBackItsConnectionsAndAsksAgain) {
    ASSERT_TRUE(m_approval->Answer(Asked(1, ann), ApprovalAnswer::AlwaysAllow, m_start));
    // Passes on the stored approval without a question. Such connections have to be remembered
    // too, or Forget could not hand them back.
    EXPECT_EQ(Arrive(2, ann).verdict, Verdict::Pass);
    const PeerIdentity bob{PeerKind::Handheld, "Bob", "10.0.0.2"};
    ASSERT_TRUE(m_approval->Answer(Asked(3, bob), ApprovalAnswer::AlwaysAllow, m_start));
    // Connection 1 waited for the answer and connection 2 came in later; both are returned so that
    // the caller can act on them. Bob's connection 3 isn't among them.
    EXPECT_EQ(m_approval->Forget(ann), (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(m_approval->ApprovedPeers().size(), 1u);
    // Forgetting also removes the pass of a connection already let in: connection 1 has to wait
    // again, although it was allowed before.
    EXPECT_EQ(Arrive(1, ann).verdict, Verdict::Wait);
    EXPECT_EQ(Arrive(3, bob).verdict, Verdict::Pass);
}

}  // namespace
