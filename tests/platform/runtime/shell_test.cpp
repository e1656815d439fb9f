/*
 * Checks where message boxes and debug text go. With no shell installed, a box becomes one line on
 * stderr and answers with its default button; with a shell, stderr stays empty and the shell's
 * answer is returned. Debug text prefers a sink, and reaches stderr only if TAVOLIN_DEBUG asks for
 * it. The installed shell and the environment outlast a single call, so the tests clear or restore
 * them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "recording_shell.h"
#include "stderr_capture.h"
#include "runtime.h"

namespace {

struct ButtonCase {
    UINT type;
    int answer;
};
// googletest finds this by argument type and prints the flags in hex for a failing case instead of
// the raw bytes.
void PrintTo(const ButtonCase& c, std::ostream* os) { *os << "type 0x" << std::hex << c.type; }

class DefaultButton : public ::testing::TestWithParam<ButtonCase> {};

TEST_P(DefaultButton, IsTheOneTheTypeNames) {
    EXPECT_EQ(DefaultMessageBoxButton(GetParam().type), GetParam().answer);
}

// The default is counted in the box's own button order: the third of Yes, No, Cancel gives
// IDCANCEL. MB_OK has a single button, so asking for the second still gives IDOK.
INSTANTIATE_TEST_SUITE_P(
    Types, DefaultButton,
    ::testing::Values(ButtonCase{MB_OK, IDOK}, ButtonCase{MB_OK | MB_DEFBUTTON2, IDOK},
                      ButtonCase{MB_OKCANCEL, IDOK}, ButtonCase{MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
                      ButtonCase{MB_YESNO, IDYES}, ButtonCase{MB_YESNO | MB_DEFBUTTON2, IDNO},
                      ButtonCase{MB_YESNOCANCEL, IDYES}, ButtonCase{MB_YESNOCANCEL | MB_DEFBUTTON2, IDNO},
                      ButtonCase{MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
                      ButtonCase{MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
                      ButtonCase{MB_RETRYCANCEL | MB_DEFBUTTON2, IDCANCEL},
                      // Icons do not move the default.
                      ButtonCase{MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, IDNO},
                      ButtonCase{MB_OKCANCEL | MB_ICONSTOP, IDOK}));

struct LineCase {
    // Also becomes the test's name, so it must be unique and made of letters and digits.
    const char* name;
    const char* text;
    const char* caption;
    UINT type;
    // The whole of stderr, with the closing newline.
    const char* line;
    int answer;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class HeadlessBox : public ::testing::TestWithParam<LineCase> {};

TEST_P(HeadlessBox, WritesOneLineAndTakesTheDefault) {
    const LineCase& c = GetParam();
    // A shell left installed by an earlier test would take the box and leave stderr empty.
    SetMessageBoxShell(nullptr, nullptr);
    StderrCapture err;
    int answer = MessageBoxA(nullptr, c.text, c.caption, c.type);
    EXPECT_EQ(err.Text(), c.line);
    EXPECT_EQ(answer, c.answer);
}

// Line breaks are written as a backslash and an n, in the caption too, so one box stays one line.
// CR LF counts as one break, and a null caption becomes "Error".
INSTANTIATE_TEST_SUITE_P(
    Boxes, HeadlessBox,
    ::testing::Values(
        LineCase{"Plain", "Disk full", "TavolinPC", MB_OK, "MessageBox: TavolinPC: Disk full\n", IDOK},
        LineCase{"LineBreak", "first line\nsecond line", "Chat", MB_YESNO | MB_DEFBUTTON2,
                 "MessageBox: Chat: first line\\nsecond line\n", IDNO},
        LineCase{"CrLf", "one\r\ntwo", "Cap\ntion", MB_OKCANCEL, "MessageBox: Cap\\ntion: one\\ntwo\n", IDOK},
        LineCase{"NoCaption", "lost", nullptr, MB_OK, "MessageBox: Error: lost\n", IDOK}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MessageBoxShell, InstalledShellAnswersUntilRemoved) {
    {
        RecordingShell shell;
        StderrCapture err;
        EXPECT_EQ(MessageBoxA(nullptr, "Save?", "Memo", MB_YESNOCANCEL | MB_DEFBUTTON3), IDCANCEL);
        EXPECT_EQ(err.Text(), "");
        auto boxes = shell.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Memo");
        EXPECT_EQ(boxes[0].text, "Save?");
        EXPECT_EQ(boxes[0].type, MB_YESNOCANCEL | MB_DEFBUTTON3);
    }
    // The shell's own answer is what the caller gets, not the default.
    SetMessageBoxShell([](void*, HWND, const char*, const char*, UINT) { return IDRETRY; }, nullptr);
    // IDRETRY is no button of an MB_OK box, so it can only have come from the shell.
    EXPECT_EQ(MessageBoxA(nullptr, "x", "y", MB_OK), IDRETRY);

    // Otherwise the lambda would go on answering IDRETRY for later boxes in this process.
    SetMessageBoxShell(nullptr, nullptr);
    StderrCapture err;
    EXPECT_EQ(MessageBoxA(nullptr, "back", "Headless", MB_OK), IDOK);
    EXPECT_EQ(err.Text(), "MessageBox: Headless: back\n");
}

TEST(DebugOutput, GoesToTheSinkElseToStderrOnlyWhenAsked) {
    const char* was = std::getenv("TAVOLIN_DEBUG");
    // Copied because setenv may invalidate the pointer; afterwards was is only tested for null.
    std::string saved = was ? was : "";
    ::setenv("TAVOLIN_DEBUG", "1", 1);
    {
        RecordingDebugSink sink;
        StderrCapture err;
        OutputDebugStringA("to the sink\n");
        EXPECT_EQ(sink.Text(), "to the sink\n");
        // The variable is set here, so an empty stderr shows that the sink comes first.
        EXPECT_EQ(err.Text(), "");
    }
    {
        StderrCapture err;
        OutputDebugStringA("loud\n");
        EXPECT_EQ(err.Text(), "loud\n");
    }
    ::unsetenv("TAVOLIN_DEBUG");
    {
        StderrCapture err;
        OutputDebugStringA("quiet\n");
        EXPECT_EQ(err.Text(), "");
    }
    // If the variable was not set before, the unsetenv above already left it that way.
    if (was) ::setenv("TAVOLIN_DEBUG", saved.c_str(), 1);
}

}  // namespace
