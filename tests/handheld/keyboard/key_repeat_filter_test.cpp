// The key-repeat filter over scripted key events and their times: flagged and unflagged repeats,
// a person's quick presses of one key, other keys between, and every held key released at once.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "key_repeat_filter.h"

namespace {

struct Step {
    char kind;  // 'P' press, 'R' release, 'F' the events received so far have been seen, 'A' all up
    int key = 0;
    bool autoRepeat = false;
    uint64_t timeMs = 0;
};

// What the filter lets through, as "P<key>" and "R<key>".
std::vector<std::string> Filtered(const std::vector<Step>& steps) {
    KeyRepeatFilter filter;
    std::vector<std::string> out;
    auto released = [&](std::optional<int> key) {
        if (key) out.push_back("R" + std::to_string(*key));
    };
    for (const Step& s : steps) {
        switch (s.kind) {
        case 'P': {
            const KeyRepeatFilter::Result result = filter.Press(s.key, s.autoRepeat, s.timeMs);
            released(result.released);
            switch (result.pass) {
            case KeyRepeatFilter::Pass::Repeat: break;
            case KeyRepeatFilter::Pass::ReleaseThenPress: out.push_back("R" + std::to_string(s.key)); [[fallthrough]];
            case KeyRepeatFilter::Pass::Press: out.push_back("P" + std::to_string(s.key)); break;
            }
            break;
        }
        case 'R': released(filter.Release(s.key, s.autoRepeat, s.timeMs)); break;
        case 'F': released(filter.Flush()); break;
        case 'A':
            for (int key : filter.ReleaseAll()) released(key);
            break;
        }
    }
    return out;
}

TEST(KeyRepeatFilter, AHeldKeyGoesOnceAndEveryPressOfAPersonGoesOn) {
    constexpr int Enter = 13, Esc = 27, L = 76;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> out;
    };
    const std::vector<Case> cases = {
        {"FlaggedRepeats",
         {{'P', Enter, false, 0}, {'R', Enter, true, 500}, {'P', Enter, true, 500}, {'R', Enter, true, 533},
          {'P', Enter, true, 533}, {'R', Enter, false, 900}, {'F'}},
         {"P13", "R13"}},
        {"UnflaggedRepeatsShareTheirTime",
         {{'P', Enter, false, 0}, {'R', Enter, false, 500}, {'P', Enter, false, 500}, {'R', Enter, false, 533},
          {'P', Enter, false, 533}, {'R', Enter, false, 900}, {'F'}},
         {"P13", "R13"}},
        // "ll" in "Hello": the second press seen before the first release has gone on.
        {"APressSoonAfterItsReleaseIsReal",
         {{'P', L, false, 0}, {'R', L, false, 60}, {'P', L, false, 90}, {'R', L, false, 150}, {'F'}},
         {"P76", "R76", "P76", "R76"}},
        {"AMillisecondApartIsReal",
         {{'P', L, false, 0}, {'R', L, false, 60}, {'P', L, false, 61}, {'F'}},
         {"P76", "R76", "P76"}},
        {"TwoPressesSeenApart",
         {{'P', Enter, false, 0}, {'R', Enter, false, 100}, {'F'}, {'P', Enter, false, 200}, {'R', Enter, false, 260},
          {'F'}},
         {"P13", "R13", "P13", "R13"}},
        // A repeat pair has nothing between its release and press, so another key's event settles
        // the release, in the order they came, even at the same time.
        {"AnotherKeysPressAfterARelease",
         {{'P', Enter, false, 0}, {'R', Enter, false, 100}, {'P', Esc, false, 100}, {'F'}},
         {"P13", "R13", "P27"}},
        {"TwoReleasesAtOnce",
         {{'P', Enter, false, 0}, {'P', Esc, false, 10}, {'R', Enter, false, 100}, {'R', Esc, false, 100}, {'F'}},
         {"P13", "P27", "R13", "R27"}},
        {"APressOfAKeyAlreadyDownIsARepeat", {{'P', Esc, false, 0}, {'P', Esc, false, 400}}, {"P27"}},
        {"AReleaseOfAKeyNotDownIsDropped", {{'R', Esc, false, 0}, {'F'}}, {}},
        {"AllUpTheWaitingReleaseFirst",
         {{'P', Enter, false, 0}, {'P', Esc, false, 10}, {'R', Esc, false, 20}, {'A'}, {'F'}, {'A'}},
         {"P13", "P27", "R27", "R13"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Filtered(c.steps), c.out) << c.name;
}

}  // namespace
