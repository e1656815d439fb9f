// Pairing's tokens and requests with the clock in the test's hand.
#include <gtest/gtest.h>

#include <functional>

#include "web_pairing.h"

namespace {

using namespace std::chrono_literals;
using Clock = CWebPairing::Clock;
using Result = CWebPairing::TokenResult;
using State = CWebPairing::State;

// Takes pairing through its course with every time passed in, so nothing sleeps and limits are
// checked to the second. UseToken spends a token from NewToken and can fill in a request; that
// request waits until it is approved by its code, answered by its id or lapsed, and Collect hands
// over the outcome. Tokens, wrong tries and requests live in the CWebPairing object, so each case
// starts with a fresh one.
const std::string kPhone = "10.0.0.2";

TEST(WebPairingTest, ATokenWorksOnceWithinItsLifetimeAndOnlyTheNewest) {
    const Clock::time_point t0{};
    // The lifetime ends on the second: a token used at t0 + 119s is accepted, and at t0 + 120s it
    // is expired.
    struct Case {
        const char* what;
        std::function<Result(CWebPairing&, const std::string& token)> use;
        Result expected;
    } cases[] = {
        {"in time", [&](CWebPairing& p, const std::string& t) { return p.UseToken(t, "P", kPhone, t0 + 119s, nullptr); },
         Result::Accepted},
        {"too late", [&](CWebPairing& p, const std::string& t) { return p.UseToken(t, "P", kPhone, t0 + 120s, nullptr); },
         Result::Expired},
        {"a wrong one", [&](CWebPairing& p, const std::string& t) {
             std::string wrong = t;
             // Changes one character to a different one, whatever it was, so the token is surely
             // wrong but keeps its length.
             wrong[0] = wrong[0] == '0' ? '1' : '0';
             return p.UseToken(wrong, "P", kPhone, t0, nullptr);
         }, Result::Wrong},
        {"a prefix", [&](CWebPairing& p, const std::string& t) { return p.UseToken(t.substr(0, 8), "P", kPhone, t0, nullptr); },
         Result::Wrong},
        {"used twice", [&](CWebPairing& p, const std::string& t) {
             p.UseToken(t, "P", kPhone, t0, nullptr);
             return p.UseToken(t, "P", kPhone, t0, nullptr);
         }, Result::Wrong},
        {"used too late, then once more", [&](CWebPairing& p, const std::string& t) {
             // A late try uses the token up as well: the first answer is Expired, the second
             // Wrong.
             p.UseToken(t, "P", kPhone, t0 + 121s, nullptr);
             return p.UseToken(t, "P", kPhone, t0 + 121s, nullptr);
         }, Result::Wrong},
        {"replaced by a newer one", [&](CWebPairing& p, const std::string& t) {
             // The older token ends at once, although it is still well within its lifetime.
             p.NewToken(t0);
             return p.UseToken(t, "P", kPhone, t0, nullptr);
         }, Result::Wrong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CWebPairing pairing;
        const std::string token = pairing.NewToken(t0);
        EXPECT_EQ(token.size(), 32u);
        EXPECT_EQ(c.use(pairing, token), c.expected);
    }
    // With no token made yet there is nothing to match, and an empty string must not count as
    // equal to that nothing.
    CWebPairing none;
    EXPECT_EQ(none.UseToken("", "P", kPhone, t0, nullptr), Result::Wrong);
}

TEST(WebPairingTest, WrongTokensAreLimitedForAMinuteByAddressAndInAll) {
    // An hour past the clock's zero, so a time point left at its default lies far outside the
    // minute being counted.
    const Clock::time_point t0 = Clock::time_point{} + 1h;
    {
        SCOPED_TRACE("one guesser");
        CWebPairing pairing;
        const std::string token = pairing.NewToken(t0);
        // Uses up the address's allowance exactly: each of these is still Wrong, and Limited
        // begins with the next try.
        for (int i = 0; i < CWebPairing::kWrongTokensPerMinute; ++i)
            ASSERT_EQ(pairing.UseToken("guess" + std::to_string(i), "G", "10.0.0.9", t0 + 1s, nullptr), Result::Wrong);
        // Even the right one waits now at the guesser's address, and is not used up meanwhile.
        EXPECT_EQ(pairing.UseToken(token, "G", "10.0.0.9", t0 + 30s, nullptr), Result::Limited);
        EXPECT_EQ(pairing.UseToken(token, "P", kPhone, t0 + 30s, nullptr), Result::Accepted);
        // The wrong tries were made at t0 + 1s, so at t0 + 62s they are 61 s old and count no
        // more. A new token is needed, as the first was spent just above.
        EXPECT_EQ(pairing.UseToken(pairing.NewToken(t0 + 61s), "G", "10.0.0.9", t0 + 62s, nullptr), Result::Accepted);
    }
    {
        SCOPED_TRACE("many guessers");
        CWebPairing pairing;
        const std::string token = pairing.NewToken(t0);
        // One wrong token each, none at its own limit.
        for (int i = 0; i < CWebPairing::kWrongTokensPerMinuteInAll; ++i)
            ASSERT_EQ(pairing.UseToken("guess", "G", "10.1.0." + std::to_string(i), t0 + 1s, nullptr), Result::Wrong) << i;
        // This address has made no wrong try, so only the total holds it back. The token survives
        // the refusal and works once the minute is over.
        EXPECT_EQ(pairing.UseToken(token, "P", kPhone, t0 + 30s, nullptr), Result::Limited);
        EXPECT_EQ(pairing.UseToken(token, "P", kPhone, t0 + 62s, nullptr), Result::Accepted);
    }
}

TEST(WebPairingTest, ARequestEndsApprovedRefusedOrLapsedAndIsToldOnce) {
    const Clock::time_point t0{};
    for (State ending : {State::Approved, State::Refused, State::Lapsed}) {
        SCOPED_TRACE(int(ending));
        CWebPairing pairing;
        PairingRequest request;
        ASSERT_EQ(pairing.UseToken(pairing.NewToken(t0), "Ann's phone", kPhone, t0, &request), Result::Accepted);
        EXPECT_EQ(request.device, "Ann's phone");
        EXPECT_LT(request.code, 10000u);
        EXPECT_EQ(pairing.Collect(request.id, t0 + 1s, nullptr), State::Waiting);
        // The remainder keeps the wrong code within four digits: 9999 + 1 becomes 0.
        EXPECT_FALSE(pairing.ApproveCode((request.code + 1) % 10000, "c"));

        if (ending == State::Approved) EXPECT_TRUE(pairing.ApproveCode(request.code, "cookie"));
        if (ending == State::Refused) EXPECT_TRUE(pairing.Answer(request.id, false, ""));
        if (ending == State::Lapsed) {
            // A request lapses on the same edge as a token: not at 119 s, but at 120 s. Lapse
            // reports it once, so the later call comes back empty.
            EXPECT_TRUE(pairing.Lapse(t0 + 119s).empty());
            const std::vector<PairingRequest> lapsed = pairing.Lapse(t0 + 120s);
            ASSERT_EQ(lapsed.size(), 1u);
            EXPECT_EQ(lapsed[0].id, request.id);
            EXPECT_TRUE(pairing.Lapse(t0 + 121s).empty());
            // Too late for a yes.
            EXPECT_FALSE(pairing.ApproveCode(request.code, "cookie"));
        }
        // Once a request has ended, a yes can neither change its outcome nor replace its cookie.
        EXPECT_FALSE(pairing.Answer(request.id, true, "again"));
        std::string cookie;
        // An approved or refused request is still told at 121 s, past the time at which a waiting
        // one lapses. The second Collect then finds it gone.
        EXPECT_EQ(pairing.Collect(request.id, t0 + 121s, &cookie), ending);
        EXPECT_EQ(cookie, ending == State::Approved ? "cookie" : "");
        EXPECT_EQ(pairing.Collect(request.id, t0 + 122s, &cookie), State::Unknown);
    }
}

}  // namespace
