// The frame both handheld programs stand on, in real processes: the probe program is built on it.
#include "handheld_frame.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>

#include "child_process.h"
#include "private_runtime_directory.h"
#include "wait.h"

namespace {

// The probes and this test find each other's windows in a directory of their own.
[[maybe_unused]] testing::Environment* const g_runtimeDirectory =
    testing::AddGlobalTestEnvironment(new PrivateRuntimeDirectory);

// Starts the probe as a separate process on Qt's offscreen platform, so no display is needed. The
// caller owns the process and reads what it says through Errors().
std::unique_ptr<ChildProcess> Probe(const std::vector<std::string>& arguments) {
    return std::make_unique<ChildProcess>(TAVOLIN_HANDHELD_PROBE, arguments,
                                          std::vector<std::string>{"QT_QPA_PLATFORM=offscreen", "TAVOLIN_UI"});
}

class HandheldFrameProcess : public ::testing::Test {
protected:
    // Returns once the probe has said "ready" and its window can be found from this process too. A
    // second start or a command sent after that has an instance to reach.
    void StartFirst(const std::vector<std::string>& arguments = {}) {
        m_first = Probe(arguments);
        ASSERT_TRUE(m_first->WaitForError("ready")) << m_first->Errors();
        ASSERT_TRUE(WaitUntil([] { return FindWindowA("HandheldProbe", "HandheldProbe") != nullptr; }));
    }
    // Waits for the exit after the signal, so the next test does not meet this one's window.
    // m_first is empty when a test started its probes itself.
    void TearDown() override {
        if (m_first) {
            m_first->Signal(SIGTERM);
            m_first->WaitForExit();
        }
    }

    std::unique_ptr<ChildProcess> m_first;
};

TEST_F(HandheldFrameProcess, CommandIsPostedToTheRunningInstance) {
    StartFirst();
    auto second = Probe({"--command", "40028"});
    EXPECT_EQ(second->WaitForExit(), 0) << second->Errors();
    // The newline is part of the match, so a longer number beginning with 40028 would not pass.
    EXPECT_TRUE(m_first->WaitForError("command 40028\n"));
}

TEST_F(HandheldFrameProcess, CommandWithNoInstanceRunningFails) {
    auto lone = Probe({"--command", "40028"});
    EXPECT_EQ(lone->WaitForExit(), 1);
    EXPECT_NE(lone->Errors().find("not running"), std::string::npos) << lone->Errors();
    EXPECT_EQ(lone->Errors().find("ready"), std::string::npos) << "a command never starts the program";
}

TEST_F(HandheldFrameProcess, SecondStartRaisesTheFirstAndEnds) {
    StartFirst();
    auto second = Probe({});
    // The probe's main returns the exit code from Claim before it makes its window, which is why
    // this process never says "ready".
    EXPECT_EQ(second->WaitForExit(), 0);
    EXPECT_EQ(second->Errors().find("ready"), std::string::npos) << second->Errors();
    EXPECT_TRUE(m_first->WaitForError("raised\n"));
}

TEST_F(HandheldFrameProcess, TwoStartsAtOnceMakeOneInstance) {
    auto a = Probe({});
    auto b = Probe({});
    // One of them shows its window; the other raises it and ends with 0.
    ASSERT_TRUE(WaitUntil([&] {
        return a->Errors().find("ready") != std::string::npos || b->Errors().find("ready") != std::string::npos;
    }, std::chrono::seconds(20)));
    // The winner is told by its output and not by the order of starting. The loser must end by
    // itself with 0 and without a "ready" of its own.
    ChildProcess& winner = a->Errors().find("ready") != std::string::npos ? *a : *b;
    ChildProcess& loser = &winner == a.get() ? *b : *a;
    EXPECT_EQ(loser.WaitForExit(), 0) << loser.Errors();
    EXPECT_EQ(loser.Errors().find("ready"), std::string::npos);
    EXPECT_TRUE(winner.WaitForError("raised\n"));
    winner.Signal(SIGTERM);
    EXPECT_EQ(winner.WaitForExit(), 0);
}

TEST_F(HandheldFrameProcess, EveryCloseGoesThroughWmClose) {
    struct Case {
        const char* how;
        std::function<void(ChildProcess&)> close;
    };
    const Case cases[] = {
        {"SIGTERM", [](ChildProcess& p) { p.Signal(SIGTERM); }},
        {"the window manager closing the Qt window",
         [](ChildProcess&) { EXPECT_EQ(Probe({"--command", "1"})->WaitForExit(), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        StartFirst();
        c.close(*m_first);
        EXPECT_EQ(m_first->WaitForExit(), 0);
        // The probe says "closing" in the frame's OnClose, so finding it shows that the close came
        // through there and the process did not just die.
        EXPECT_NE(m_first->Errors().find("closing\n"), std::string::npos) << m_first->Errors();
        m_first.reset();
        // The claim went with it: the next start is the instance again.
        EXPECT_TRUE(WaitUntil([] { return FindWindowA("HandheldProbe", "HandheldProbe") == nullptr; }));
    }
}

TEST_F(HandheldFrameProcess, ScreenSetsTheWindowSize) {
    StartFirst({"--screen", "320x240"});
    EXPECT_NE(m_first->Errors().find("ready 320x240"), std::string::npos) << m_first->Errors();
    // The first probe has to be gone before the next start, which would otherwise raise it and end
    // instead of showing a window of the default size.
    m_first->Signal(SIGTERM);
    m_first->WaitForExit();
    StartFirst();
    EXPECT_NE(m_first->Errors().find("ready 240x320"), std::string::npos) << m_first->Errors();
}

// One command line and what it should parse to. An empty command or sip means the option was not
// given, which differs from a sip of false, meaning "down". When ok is false the remaining fields
// are not compared.
struct LineCase {
    std::vector<std::string> args;
    bool ok;
    std::optional<WPARAM> command;
    QSize screen;
    std::optional<bool> sip;
    std::vector<std::string> others;
};

TEST(HandheldCommandLineParse, ReadsTheSharedOptionsAndLeavesTheRest) {
    const QSize standard(240, 320);
    // The refused lines cover a missing value, a command just outside each end of 1 to 65535,
    // trailing letters, and sizes that are incomplete, zero, negative or too large. "0x320" is a
    // width of 0 by 320, not a hexadecimal number.
    const LineCase cases[] = {
        {{}, true, {}, standard, {}, {}},
        {{"--command", "40028"}, true, 40028, standard, {}, {}},
        {{"--screen", "480x640", "--sip", "up"}, true, {}, QSize(480, 640), true, {}},
        {{"--sip", "down", "-x", "file"}, true, {}, standard, false, {"-x", "file"}},
        {{"--command"}, false, {}, standard, {}, {}},
        {{"--command", "0"}, false, {}, standard, {}, {}},
        {{"--command", "65536"}, false, {}, standard, {}, {}},
        {{"--command", "12abc"}, false, {}, standard, {}, {}},
        {{"--screen", "240"}, false, {}, standard, {}, {}},
        {{"--screen", "0x320"}, false, {}, standard, {}, {}},
        {{"--screen", "240x-3"}, false, {}, standard, {}, {}},
        {{"--screen", "99999x320"}, false, {}, standard, {}, {}},
        {{"--sip", "sideways"}, false, {}, standard, {}, {}},
    };
    for (const LineCase& c : cases) {
        // The pointers refer to the strings in c.args, which outlive the parse. The first entry
        // stands for the program's name, as in main.
        std::vector<char*> argv{const_cast<char*>("program")};
        std::string shown;
        for (const std::string& arg : c.args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
            shown += arg + " ";
        }
        SCOPED_TRACE(shown);
        HandheldCommandLine line;
        std::string error;
        const bool ok = ParseHandheldCommandLine(int(argv.size()), argv.data(), &line, &error);
        EXPECT_EQ(ok, c.ok) << error;
        if (!ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(line.command, c.command);
        EXPECT_EQ(line.screen, c.screen);
        EXPECT_EQ(line.inputPanelUp, c.sip);
        EXPECT_EQ(line.others, c.others);
    }
}

}  // namespace
