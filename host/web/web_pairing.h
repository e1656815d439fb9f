// Pairing a phone: a one-time token that the PC shows (in a QR code) and the phone brings, then a
// question on the PC with a four-digit code the phone shows too, and on Yes the phone's cookie.
// Plain state with the time passed in, so that lapses are tested without waiting.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct PairingRequest {
    std::string id;  // a secret of the phone that used the token: its page asks with it
    unsigned code = 0;  // 0000 to 9999, shown on both sides
    std::string device;
};

class CWebPairing {
public:
    using Clock = std::chrono::steady_clock;
    // How long a token works, and a request waits for its answer.
    static constexpr std::chrono::seconds kLifetime{120};
    // Wrong tokens taken per minute from one address; beyond that every token from it is turned
    // away until its minute is up, while other addresses still pair.
    static constexpr int kWrongTokensPerMinute = 10;
    // Wrong tokens taken per minute from all addresses together, a ceiling for many guessers at
    // once: beyond it every token is turned away until the minute is up.
    static constexpr int kWrongTokensPerMinuteInAll = 100;

    // A new token; the one before stops working.
    std::string NewToken(Clock::time_point now);

    enum class TokenResult { Accepted, Wrong, Expired, Limited };
    // Uses the token once: Accepted gives the request it opens, which waits for the PC's answer.
    // `address`: where the phone asks from, which its wrong tokens are counted against.
    TokenResult UseToken(std::string_view token, const std::string& device, const std::string& address,
                         Clock::time_point now, PairingRequest* request);

    enum class State { Waiting, Approved, Refused, Lapsed, Unknown };
    // Settles a waiting request; false when none waits with that code or id.
    bool ApproveCode(unsigned code, const std::string& cookie);
    bool Answer(const std::string& requestId, bool yes, const std::string& cookie);
    // What became of a request. An approved one gives its cookie in `cookie` once and is then
    // forgotten, as are refused and lapsed ones once asked about.
    State Collect(const std::string& requestId, Clock::time_point now, std::string* cookie);
    // Requests still waiting whose time is up; they are marked lapsed.
    std::vector<PairingRequest> Lapse(Clock::time_point now);
    std::optional<PairingRequest> Waiting(const std::string& requestId) const;
    std::optional<PairingRequest> WaitingWithCode(unsigned code) const;

private:
    struct Entry {
        PairingRequest request;
        Clock::time_point asked;
        State state = State::Waiting;
        std::string cookie;
    };

    // Wrong tokens in a minute from its first one on.
    struct WrongTokens {
        Clock::time_point since;
        int count = 0;
    };

    std::string m_token;
    Clock::time_point m_tokenMade;
    WrongTokens m_wrongInAll;
    // Only addresses that sent a wrong token within their minute: at most twice the ceiling's
    // count, as their minutes and the ceiling's do not start together.
    std::map<std::string, WrongTokens> m_wrongByAddress;
    std::map<std::string, Entry> m_requests;
};

// 128 random bits in hex.
std::string RandomHex128();
