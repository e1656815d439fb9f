/*
 * Keeps the state of pairing from the shown token to the collected cookie. UseToken trades the one
 * current token for a waiting request with its own id and code; ApproveCode or Answer settles it,
 * and Collect hands the outcome over and forgets it. Lapse ages the requests by the time passed
 * in, so a request's time runs out only when Lapse or Collect is called.
 */
#include "web_pairing.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstdio>

// Gives 32 lowercase hex digits, or an empty string when the random source fails; UseToken never
// matches an empty token.
std::string RandomHex128() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
    std::string text;
    for (unsigned char b : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

std::string CWebPairing::NewToken(Clock::time_point now) {
    m_token = RandomHex128();
    m_tokenMade = now;
    return m_token;
}

CWebPairing::TokenResult CWebPairing::UseToken(std::string_view token, const std::string& device,
                                               const std::string& address, Clock::time_point now,
                                               PairingRequest* request) {
    // Counts start again a minute after their first wrong token.
    const auto minuteUp = [now](const WrongTokens& wrong) { return now - wrong.since >= std::chrono::minutes(1); };
    if (minuteUp(m_wrongInAll)) m_wrongInAll = {};
    std::erase_if(m_wrongByAddress, [&](const auto& entry) { return minuteUp(entry.second); });
    const auto known = m_wrongByAddress.find(address);
    // Checked before the token is compared, so a limited try neither uses up the token nor adds to
    // the counts.
    if (m_wrongInAll.count >= kWrongTokensPerMinuteInAll ||
        (known != m_wrongByAddress.end() && known->second.count >= kWrongTokensPerMinute))
        return TokenResult::Limited;
    // CRYPTO_memcmp takes the same time wherever the bytes differ, but reads both sides for the
    // full length, so the sizes must be equal first.
    const bool matches = !m_token.empty() && token.size() == m_token.size() &&
                         CRYPTO_memcmp(token.data(), m_token.data(), token.size()) == 0;
    if (!matches) {
        for (WrongTokens* wrong : {&m_wrongInAll, &m_wrongByAddress[address]}) {
            // Only the first wrong token sets the start, so the minute does not slide: ten wrong
            // ones from 0 s on block the address until 60 s.
            if (wrong->count++ == 0) wrong->since = now;
        }
        return TokenResult::Wrong;
    }
    // Once only, whatever comes of it.
    m_token.clear();
    if (now - m_tokenMade >= kLifetime) return TokenResult::Expired;

    Entry entry{{RandomHex128(), 0, device}, now};
    unsigned char random[2];
    // Draws again until no waiting request has the code, since ApproveCode finds a request by its
    // code alone. Bytes 0x30 and 0x39 make 12345, so the code is 2345.
    do {
        if (RAND_bytes(random, sizeof random) != 1) return TokenResult::Wrong;
        entry.request.code = (unsigned(random[0]) << 8 | random[1]) % 10000;
    } while (WaitingWithCode(entry.request.code));
    if (request) *request = entry.request;
    m_requests[entry.request.id] = std::move(entry);
    return TokenResult::Accepted;
}

bool CWebPairing::ApproveCode(unsigned code, const std::string& cookie) {
    std::optional<PairingRequest> request = WaitingWithCode(code);
    return request && Answer(request->id, true, cookie);
}

bool CWebPairing::Answer(const std::string& requestId, bool yes, const std::string& cookie) {
    auto it = m_requests.find(requestId);
    if (it == m_requests.end() || it->second.state != State::Waiting) return false;
    it->second.state = yes ? State::Approved : State::Refused;
    if (yes) it->second.cookie = cookie;
    return true;
}

// Lapses first, so a late question gets Lapsed and not Waiting. A settled request is erased as it
// is told, and asking again gives Unknown.
CWebPairing::State CWebPairing::Collect(const std::string& requestId, Clock::time_point now, std::string* cookie) {
    Lapse(now);
    auto it = m_requests.find(requestId);
    if (it == m_requests.end()) return State::Unknown;
    const State state = it->second.state;
    if (state == State::Waiting) return state;
    if (cookie) *cookie = it->second.cookie;
    m_requests.erase(it);
    return state;
}

std::vector<PairingRequest> CWebPairing::Lapse(Clock::time_point now) {
    std::vector<PairingRequest> lapsed;
    for (auto it = m_requests.begin(); it != m_requests.end();) {
        Entry& entry = it->second;
        if (now - entry.asked < kLifetime) {
            ++it;
            continue;
        }
        // A waiting request is reported once, at 120 s or later, and stays so that its phone can
        // still learn of the lapse; settled ones go from 240 s on.
        if (entry.state == State::Waiting) {
            entry.state = State::Lapsed;
            lapsed.push_back(entry.request);
            ++it;
        } else if (now - entry.asked >= 2 * kLifetime) {
            // Settled long ago and never collected: the phone has gone.
            it = m_requests.erase(it);
        } else {
            ++it;
        }
    }
    return lapsed;
}

std::optional<PairingRequest> CWebPairing::Waiting(const std::string& requestId) const {
    auto it = m_requests.find(requestId);
    if (it == m_requests.end() || it->second.state != State::Waiting) return std::nullopt;
    return it->second.request;
}

std::optional<PairingRequest> CWebPairing::WaitingWithCode(unsigned code) const {
    for (const auto& [id, entry] : m_requests) {
        if (entry.state == State::Waiting && entry.request.code == code) return entry.request;
    }
    return std::nullopt;
}
