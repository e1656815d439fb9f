// Who from the network may use the host: the peers the user allowed always (kept in the settings),
// those refused a moment ago, and the questions still waiting for an answer. Connections are known
// by a number of the caller's (a link's serial); any transport that needs the user's yes can ask here.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class RegistryKey;

enum class PeerKind { Handheld, Plugin };

// A handheld by its user name, a network plugin by the name it claims; with the address it came from.
struct PeerIdentity {
    PeerKind kind = PeerKind::Handheld;
    std::string name;
    std::string address;
    bool operator==(const PeerIdentity&) const = default;
    auto operator<=>(const PeerIdentity&) const = default;
    // "<name>@<address>", as the user names it on the command line.
    std::string Label() const { return name + "@" + address; }
};

enum class ApprovalAnswer { AllowOnce, AlwaysAllow, Refuse };

// What `tavolinpc --approve` names. Only the "<name>@<address>" form so far.
struct ApproveArgument {
    std::string name;
    std::string address;  // dotted IPv4
};
std::optional<ApproveArgument> ParseApproveArgument(const std::string& text);

// The question as the user reads it.
std::string ApprovalQuestionText(const PeerIdentity& peer);
// The setting that holds one approved peer, and back.
std::string ApprovedValueName(const PeerIdentity& peer);
std::optional<PeerIdentity> PeerFromValueName(const std::string& valueName);

class PeerApproval {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::minutes REFUSAL_TIME{10};
    // Longer names, and names with control characters, are refused without a question: they
    // could not be shown to the user as what they are.
    static constexpr size_t MAX_NAME_BYTES = 64;

    enum class Verdict { Pass, Refuse, Wait };

    struct Question {
        uint64_t id;
        PeerIdentity peer;
    };
    // A question that ended with the user's answer: its peer and the connections that waited.
    struct Settled {
        uint64_t question;
        PeerIdentity peer;
        bool allowed;
        std::vector<uint64_t> connections;
    };
    struct Approved {
        PeerIdentity peer;
        std::string since;  // as stored: UTC, "YYYY-MM-DD HH:MM:SS"
    };

    // `store` is the settings key that lists the approved peers, one value each.
    explicit PeerApproval(RegistryKey& store) : m_store(store) {}

    // What became of a connection that said who it is.
    struct Arrival {
        Verdict verdict;
        std::optional<Question> asked;       // a question to put to the user now
        std::optional<uint64_t> withdrawn;   // a question nobody waits for any more
    };

    // Connection `connection` says it is `peer`. Pass when the peer is approved always, or this
    // connection was allowed as it; Refuse for a peer refused within REFUSAL_TIME; else it waits
    // on the question about `peer` (asked now when new). A connection that waited as another
    // peer stops waiting there.
    Arrival Arrive(uint64_t connection, const PeerIdentity& peer, Clock::time_point now);
    // The user's answer; nothing when the question is no longer open.
    std::optional<Settled> Answer(uint64_t question, ApprovalAnswer answer, Clock::time_point now);
    // Approves always every waiting peer of this name and address (either kind).
    std::vector<Settled> ApproveWaiting(const ApproveArgument& argument, Clock::time_point now);
    // The connection closed or stopped waiting. A question that nobody waits for any more is
    // withdrawn: its id is returned.
    std::optional<uint64_t> Leave(uint64_t connection);

    std::vector<Approved> ApprovedPeers() const;
    // Forgets an approved peer; the connections that passed as it, for the caller to close.
    std::vector<uint64_t> Forget(const PeerIdentity& peer);
    std::vector<Question> Questions() const;

private:
    struct Open {
        PeerIdentity peer;
        std::set<uint64_t> connections;
    };
    bool IsStored(const PeerIdentity& peer) const;
    void Store(const PeerIdentity& peer);
    Settled Settle(std::map<uint64_t, Open>::iterator question, bool allowed);

    RegistryKey& m_store;
    uint64_t m_nextQuestion = 1;
    std::map<uint64_t, Open> m_questions;
    std::map<uint64_t, uint64_t> m_waiting;          // connection to question
    std::map<uint64_t, PeerIdentity> m_passed;       // connection to the peer it passed as
    std::map<PeerIdentity, Clock::time_point> m_refusedAt;
};
