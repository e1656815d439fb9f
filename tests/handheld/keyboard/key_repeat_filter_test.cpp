// The key-repeat filter over scripted key events and their times: flagged and unflagged repeats,
// real presses after a release, and every held key released at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "key_repeat_filter.h"

namespace {

// Plays each scripted list of steps through a new filter and compares the presses and releases
// that come out with the expected strings. A press is answered at once by its return value,
// whereas a release gives no output of its own: it is held back until a Flush, a ReleaseAll or a
// later press of the same key settles it. That is why a script ends in 'F' or 'A' where its last
// release should show.
struct Step {
    char kind;  // 'P' press, 'R' release, 'F' the held-back releases' moment passes, 'A' all up
    int key = 0;
    bool autoRepeat = false;
    uint64_t timeMs = 0;
};

// What the filter lets through, as "P<key>" and "R<key>".
std::vector<std::string> Filtered(const std::vector<Step>& steps) {
    // A new filter for each script, so a key left down in one case can't turn the next case's
    // press into a repeat.
    KeyRepeatFilter filter;
    std::vector<std::string> out;
    auto released = [&](const std::vector<int>& keys) {
        for (int key : keys) out.push_back("R" + std::to_string(key));
    };
    for (const Step& s : steps) {
        switch (s.kind) {
        case 'P':
            switch (filter.Press(s.key, s.autoRepeat, s.timeMs)) {
            case KeyRepeatFilter::Pass::Repeat: break;
            // The held-back release must come out before the new press, or two presses would
            // follow each other: a release at 100 and a press at 131 give R13, then P13.
            case KeyRepeatFilter::Pass::ReleaseThenPress: out.push_back("R" + std::to_string(s.key)); [[fallthrough]];
            case KeyRepeatFilter::Pass::Press: out.push_back("P" + std::to_string(s.key)); break;
            }
            break;
        case 'R': filter.Release(s.key, s.autoRepeat, s.timeMs); break;
        case 'F': released(filter.Flush()); break;
        case 'A': released(filter.ReleaseAll()); break;
        }
    }
    return out;
}

TEST(KeyRepeatFilter, AHeldKeyGoesOnceWhateverItsRepeatsLookLike) {
    constexpr int Enter = 13, Esc = 27;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> out;
    };
    // The gap's edge lies between two cases: 533 to 563 is 30 ms and still a repeat, 100 to 131 is
    // 31 ms and a real press. Only the same key's press settles a release, so Esc pressed at 100
    // leaves Enter's for the flush.
    const std::vector<Case> cases = {
        {"FlaggedRepeats",
         {{'P', Enter, false, 0}, {'R', Enter, true, 500}, {'P', Enter, true, 500}, {'R', Enter, true, 533},
          {'P', Enter, true, 533}, {'R', Enter, false, 900}, {'F'}},
         {"P13", "R13"}},
        {"UnflaggedRepeatsAreAReleaseAndAPressAtOnce",
         {{'P', Enter, false, 0}, {'R', Enter, false, 500}, {'P', Enter, false, 500}, {'R', Enter, false, 533},
          {'P', Enter, false, 563}, {'R', Enter, false, 900}, {'F'}},
         {"P13", "R13"}},
        {"TwoRealPresses",
         {{'P', Enter, false, 0}, {'R', Enter, false, 100}, {'F'}, {'P', Enter, false, 200}, {'R', Enter, false, 260},
          {'F'}},
         {"P13", "R13", "P13", "R13"}},
        {"APressPastTheGapBeforeTheMomentPassedIsReal",
         {{'P', Enter, false, 0}, {'R', Enter, false, 100}, {'P', Enter, false, 131}},
         {"P13", "R13", "P13"}},
        {"AnotherKeysPressDoesNotSwallowTheRelease",
         {{'P', Enter, false, 0}, {'R', Enter, false, 100}, {'P', Esc, false, 100}, {'F'}},
         {"P13", "P27", "R13"}},
        {"APressOfAKeyAlreadyDownIsARepeat", {{'P', Esc, false, 0}, {'P', Esc, false, 400}}, {"P27"}},
        {"AReleaseOfAKeyNotDownIsDropped", {{'R', Esc, false, 0}, {'F'}}, {}},
        {"EventsWithoutTimesCountAsAtOnce",
         {{'P', Enter, false, 0}, {'R', Enter, false, 0}, {'P', Enter, false, 0}, {'F'}},
         {"P13"}},
        {"AllUpHeldBackReleasesFirst",
         {{'P', Enter, false, 0}, {'P', Esc, false, 10}, {'R', Esc, false, 20}, {'A'}, {'F'}, {'A'}},
         {"P13", "P27", "R27", "R13"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Filtered(c.steps), c.out) << c.name;
}

}  // namespace
