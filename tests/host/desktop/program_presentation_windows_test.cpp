// The host's watch on Impress where the office tells of its own windows, against the in-memory
// program.
#include "program_presentation_windows.h"

#include <gtest/gtest.h>

#include "fake_presentation_program.h"

namespace {

using namespace std::chrono_literals;

ProgramWindow Window(uint64_t id, const std::string& title, bool shown, bool presentation) {
    return {id, title, WindowRole::Program, false, shown, presentation};
}

struct Watch {
    explicit Watch(int answersOnAttempt = 1, std::chrono::milliseconds attachLimit = 5s) {
        auto owned = std::make_unique<FakePresentationProgram>(answersOnAttempt);
        program = owned.get();
        windows = std::make_unique<ProgramPresentationWindows>(std::move(owned), attachLimit);
    }
    FakePresentationProgram* program;
    std::unique_ptr<ProgramPresentationWindows> windows;
};

TEST(ProgramPresentationWindows, FollowsImpressUntilNoneOfItsWindowsShows) {
    Watch watch(3);  // attached only at the third attempt, as an office asked to accept is
    watch.program->SetWindows({Window(1, "Start Center", true, false), Window(7, "deck.odp - LibreOffice Impress", true, true),
                               Window(8, "other.odp - LibreOffice Impress", true, true)});
    const uint64_t found = watch.windows->Find();
    EXPECT_EQ(found, 7u);
    for (const std::string& call : watch.program->Calls()) EXPECT_NE(call, "Connect start") << "the watch started the office";
    EXPECT_TRUE(watch.windows->Shown(found));

    // One deck closed, the other still shows; then hidden, then gone, leaving the start centre.
    watch.program->SetWindows({Window(1, "Start Center", true, false), Window(8, "other.odp - LibreOffice Impress", true, true)});
    EXPECT_TRUE(watch.windows->Shown(found));
    watch.program->SetWindows({Window(1, "Start Center", true, false), Window(8, "other.odp - LibreOffice Impress", false, true)});
    EXPECT_FALSE(watch.windows->Shown(found));
    watch.program->SetWindows({Window(1, "Start Center", true, false)});
    EXPECT_FALSE(watch.windows->Shown(found));
}

TEST(ProgramPresentationWindows, NothingToFollowWithoutAShownDeckOrAnOfficeThatAnswers) {
    Watch startCentre;
    startCentre.program->SetWindows({Window(1, "Start Center", true, false), Window(2, "deck.odp - LibreOffice Impress", false, true)});
    EXPECT_EQ(startCentre.windows->Find(), 0u);

    Watch never(0, 200ms);
    never.program->SetWindows({Window(7, "deck.odp - LibreOffice Impress", true, true)});
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(never.windows->Find(), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
}

TEST(ProgramPresentationWindows, AFailedQuestionKeepsTheAnswerUnlessTheOfficeHasGone) {
    Watch watch;
    watch.program->SetWindows({Window(7, "deck.odp - LibreOffice Impress", true, true)});
    const uint64_t found = watch.windows->Find();
    ASSERT_EQ(found, 7u);
    watch.program->Fail("Windows", 1);
    EXPECT_TRUE(watch.windows->Shown(found));
    watch.program->Quit();
    EXPECT_FALSE(watch.windows->Shown(found));
}

}  // namespace
