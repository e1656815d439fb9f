/*
 * Decides whether a connection may go on as the peer it claims to be, from the stored approvals,
 * the recent refusals kept in memory and the user's answers. Arrive gives a verdict at once or
 * files the connection under an open question; Answer ends that question through Settle, and Leave
 * takes a single connection out again. m_waiting and the connection sets inside m_questions mirror
 * each other, so a change to one needs the matching change in the other. A connection is in
 * m_waiting or in m_passed, never in both.
 */
#include "peer_approval.h"

#include <algorithm>
#include <ctime>

#include "registry_key.h"

namespace {
constexpr const char* HANDHELD_PREFIX = "Handheld ";
constexpr const char* PLUGIN_PREFIX = "Plugin ";

bool ShowableName(const std::string& name) {
    if (name.empty() || name.size() > PeerApproval::MAX_NAME_BYTES) return false;
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would
    // otherwise be negative and count as control characters.
    return std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// Four decimal numbers of 0 to 255 with dots between, nothing else.
bool IsDottedQuad(const std::string& text) {
    int parts = 0;
    size_t i = 0;
    while (parts < 4) {
        size_t start = i;
        // At most three digits are read, so value stays within 999 and cannot overflow. In
        // "1.2.3.4567" the fourth part takes "456" and fails the 255 limit; in "1.2.3.1234" it
        // takes "123", and the digit left over fails the check at the end.
        unsigned value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3) value = value * 10 + unsigned(text[i++] - '0');
        if (i == start || value > 255) return false;
        ++parts;
        if (parts < 4) {
            if (i >= text.size() || text[i] != '.') return false;
            ++i;
        }
    }
    return i == text.size();
}

std::string UtcNow() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    return text;
}
}  // namespace

std::optional<ApproveArgument> ParseApproveArgument(const std::string& text) {
    // The address has no '@'; the name may.
    const size_t at = text.rfind('@');
    if (at == std::string::npos) return std::nullopt;
    ApproveArgument argument{text.substr(0, at), text.substr(at + 1)};
    if (!ShowableName(argument.name) || !IsDottedQuad(argument.address)) return std::nullopt;
    return argument;
}

std::string ApprovalQuestionText(const PeerIdentity& peer) {
    return "Allow " + peer.name + " at " + peer.address + " to use TavolinPC?";
}

std::string ApprovedValueName(const PeerIdentity& peer) {
    return (peer.kind == PeerKind::Handheld ? HANDHELD_PREFIX : PLUGIN_PREFIX) + peer.Label();
}

std::optional<PeerIdentity> PeerFromValueName(const std::string& valueName) {
    PeerIdentity peer;
    std::string label;
    if (valueName.rfind(HANDHELD_PREFIX, 0) == 0) {
        peer.kind = PeerKind::Handheld;
        label = valueName.substr(std::char_traits<char>::length(HANDHELD_PREFIX));
    } else if (valueName.rfind(PLUGIN_PREFIX, 0) == 0) {
        peer.kind = PeerKind::Plugin;
        label = valueName.substr(std::char_traits<char>::length(PLUGIN_PREFIX));
    } else {
        return std::nullopt;
    }
    auto argument = ParseApproveArgument(label);
    if (!argument) return std::nullopt;
    peer.name = argument->name;
    peer.address = argument->address;
    return peer;
}

// The order of the checks decides the outcome: a stored approval is looked up before the refusals,
// so it wins over a recent one. A repeated claim by a connection that already waits returns Wait
// with no new question.
PeerApproval::Arrival PeerApproval::Arrive(uint64_t connection, const PeerIdentity& peer, Clock::time_point now) {
    Arrival arrival{Verdict::Wait, std::nullopt, std::nullopt};
    if (auto waiting = m_waiting.find(connection); waiting != m_waiting.end()) {
        if (m_questions.at(waiting->second).peer == peer) return arrival;
        // The withdrawn id stays in the arrival whatever verdict follows, so even a Pass or Refuse
        // can carry a question to take back.
        arrival.withdrawn = Leave(connection);
    }
    if (auto passed = m_passed.find(connection); passed != m_passed.end()) {
        if (passed->second == peer) {
            arrival.verdict = Verdict::Pass;
            return arrival;
        }
        m_passed.erase(passed);  // it says it is someone else now: that one is asked for anew
    }
    if (!ShowableName(peer.name)) {
        arrival.verdict = Verdict::Refuse;
        return arrival;
    }
    if (IsStored(peer)) {
        m_passed[connection] = peer;
        arrival.verdict = Verdict::Pass;
        return arrival;
    }
    if (auto refused = m_refusedAt.find(peer); refused != m_refusedAt.end()) {
        // Refusals are kept by peer, so a new connection does not get round one. After exactly ten
        // minutes the comparison fails, the entry is dropped and the user is asked again.
        if (now - refused->second < REFUSAL_TIME) {
            arrival.verdict = Verdict::Refuse;
            return arrival;
        }
        m_refusedAt.erase(refused);
    }
    // Connections of one peer share a question: the first gets it in `asked`, later ones just join
    // the set.
    auto open = std::find_if(m_questions.begin(), m_questions.end(), [&](const auto& q) { return q.second.peer == peer; });
    if (open == m_questions.end()) {
        open = m_questions.emplace(m_nextQuestion++, Open{peer, {}}).first;
        arrival.asked = Question{open->first, peer};
    }
    open->second.connections.insert(connection);
    m_waiting[connection] = open->first;
    return arrival;
}

PeerApproval::Settled PeerApproval::Settle(std::map<uint64_t, Open>::iterator question, bool allowed) {
    // Peer and connections are copied first, because erasing the question below destroys the
    // originals.
    Settled settled{question->first, question->second.peer, allowed,
                    {question->second.connections.begin(), question->second.connections.end()}};
    for (uint64_t connection : settled.connections) {
        m_waiting.erase(connection);
        if (allowed) m_passed[connection] = settled.peer;
    }
    m_questions.erase(question);
    return settled;
}

std::optional<PeerApproval::Settled> PeerApproval::Answer(uint64_t question, ApprovalAnswer answer,
                                                          Clock::time_point now) {
    auto it = m_questions.find(question);
    // The question may have been withdrawn while the user was deciding; a late answer then stores
    // and refuses nothing.
    if (it == m_questions.end()) return std::nullopt;
    if (answer == ApprovalAnswer::AlwaysAllow) Store(it->second.peer);
    if (answer == ApprovalAnswer::Refuse) m_refusedAt[it->second.peer] = now;
    // AllowOnce leaves no record of the peer, so just the connections waiting now pass and its
    // next connection is asked about again.
    return Settle(it, answer != ApprovalAnswer::Refuse);
}

std::vector<PeerApproval::Settled> PeerApproval::ApproveWaiting(const ApproveArgument& argument, Clock::time_point now) {
    // Ids are gathered first because Answer erases from m_questions, which would invalidate the
    // loop's iterator. Two can match, a handheld and a plugin.
    std::vector<uint64_t> matching;
    for (const auto& [id, open] : m_questions) {
        if (open.peer.name == argument.name && open.peer.address == argument.address) matching.push_back(id);
    }
    std::vector<Settled> settled;
    for (uint64_t id : matching) {
        if (auto s = Answer(id, ApprovalAnswer::AlwaysAllow, now)) settled.push_back(std::move(*s));
    }
    return settled;
}

std::optional<uint64_t> PeerApproval::Leave(uint64_t connection) {
    m_passed.erase(connection);
    auto waiting = m_waiting.find(connection);
    if (waiting == m_waiting.end()) return std::nullopt;
    const uint64_t id = waiting->second;
    m_waiting.erase(waiting);
    auto question = m_questions.find(id);
    if (question == m_questions.end()) return std::nullopt;
    question->second.connections.erase(connection);
    // While others still wait on the question it stays open, and the caller has nothing to
    // withdraw.
    if (!question->second.connections.empty()) return std::nullopt;
    m_questions.erase(question);
    return id;
}

bool PeerApproval::IsStored(const PeerIdentity& peer) const {
    const auto approved = ApprovedPeers();
    return std::any_of(approved.begin(), approved.end(), [&](const Approved& a) { return a.peer == peer; });
}

void PeerApproval::Store(const PeerIdentity& peer) { m_store.SetString(ApprovedValueName(peer), UtcNow()); }

std::vector<PeerApproval::Approved> PeerApproval::ApprovedPeers() const {
    // Names are compared exactly here, whatever the settings file makes of letter case.
    std::vector<Approved> approved;
    const DWORD count = m_store.CountValues();
    for (DWORD i = 0; i < count; ++i) {
        // Room for the longest name with a dotted address: 9 bytes of prefix, 64 of name, the '@'
        // and 15 of address make 89. Values that cannot be read or parsed are skipped.
        char name[256];
        if (m_store.EnumValueName(i, name, sizeof name) != ERROR_SUCCESS) continue;
        auto peer = PeerFromValueName(name);
        if (!peer) continue;
        approved.push_back({*peer, m_store.GetString(name).value_or("")});
    }
    return approved;
}

// Connections allowed just once as this peer are returned too, since m_passed does not tell them
// apart. Open questions and refusals stay as they are.
std::vector<uint64_t> PeerApproval::Forget(const PeerIdentity& peer) {
    m_store.DeleteValue(ApprovedValueName(peer));
    std::vector<uint64_t> connections;
    for (auto it = m_passed.begin(); it != m_passed.end();) {
        if (it->second == peer) {
            connections.push_back(it->first);
            it = m_passed.erase(it);
        } else {
            ++it;
        }
    }
    return connections;
}

std::vector<PeerApproval::Question> PeerApproval::Questions() const {
    std::vector<Question> questions;
    for (const auto& [id, open] : m_questions) questions.push_back({id, open.peer});
    return questions;
}
