/*
 * Tests that HelpViewer hands a page to an external opener program as a file URL, and that it
 * refuses and explains itself on standard error when it cannot. The fixture builds a temporary
 * help folder and a shell script as the opener. The script runs as a separate process and leaves
 * its arguments in a file, which Opened waits for and reads back. Tests that expect a refusal
 * check that this file is absent. The last test looks for the anchors in the program's real pages.
 */
#include "help_viewer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "scoped_env.h"
#include "stderr_capture.h"
#include "wait.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so callers compare the text or check for
// emptiness instead of handling an error.
std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A help folder with one page, and an opener that writes down what it was asked to open.
class Help : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tavolin-help-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        fs::create_directory(m_dir + "/help");
        std::ofstream(m_dir + "/help/SlideShowHelp.htm") << "<html></html>";
        m_opener = m_dir + "/opener";
        // The script writes one argument per line to opened.tmp and then renames it, so the file
        // Opened waits for appears complete, not half written.
        std::ofstream(m_opener) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << m_dir << "/opened.tmp && mv " << m_dir
                                << "/opened.tmp " << m_dir << "/opened\n";
        ::chmod(m_opener.c_str(), 0755);
        env.Set("TAVOLIN_UI", nullptr);
        env.Set("QT_QPA_PLATFORM", "offscreen");
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string Opened() {
        WaitUntil([&] { return fs::exists(m_dir + "/opened"); });
        return Read(m_dir + "/opened");
    }

    std::string m_dir;
    std::string m_opener;
    ScopedEnv env;
};

TEST_F(Help, OpensThePageWithItsAnchorThroughTheOpener) {
    HelpViewer viewer(m_dir + "/help", {m_opener});
    EXPECT_TRUE(viewer.Open("SlideShowHelp.htm#ss_help"));
    EXPECT_EQ(Opened(), "file://" + m_dir + "/help/SlideShowHelp.htm#ss_help\n");
}

TEST_F(Help, SaysWhereThePageIsWhenNothingCanShowIt) {
    struct Case {
        const char* why;
        const char* tavolinUi;
        const char* qpa;
        std::vector<std::string> opener;
        const char* said;
    };
    const std::string missing = m_dir + "/no-such-opener";
    // The first two rows have a working opener, so their refusal comes from the environment; the
    // third has a usable environment and an opener path that does not exist.
    const Case cases[] = {
        {"headless", "headless", "offscreen", {m_opener}, "no viewer here"},
        {"no display", nullptr, nullptr, {m_opener}, "no viewer here"},
        {"no opener installed", nullptr, "offscreen", {missing}, "did not start"},
    };
    env.Set("DISPLAY", nullptr);
    env.Set("WAYLAND_DISPLAY", nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        env.Set("TAVOLIN_UI", c.tavolinUi);
        env.Set("QT_QPA_PLATFORM", c.qpa);
        HelpViewer viewer(m_dir + "/help", c.opener);
        StderrCapture capture;
        EXPECT_FALSE(viewer.Open("SlideShowHelp.htm#ss_help"));
        const std::string said = capture.Text();
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_NE(said.find(m_dir + "/help/SlideShowHelp.htm#ss_help"), std::string::npos) << said;
    }
    EXPECT_FALSE(fs::exists(m_dir + "/opened"));
}

TEST_F(Help, OpensOnlyPagesOfItsFolder) {
    // This file exists, so ../secret.htm is refused for lying outside the help folder and not for
    // being missing.
    std::ofstream(m_dir + "/secret.htm") << "x";
    HelpViewer viewer(m_dir + "/help", {m_opener});
    for (const char* topic : {"DeskWandHelp.htm#scribble", "../secret.htm", "", "#anchor", "."}) {
        SCOPED_TRACE(topic);
        StderrCapture capture;
        EXPECT_FALSE(viewer.Open(topic));
        EXPECT_NE(capture.Text().find("no help page"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(m_dir + "/opened"));
}

TEST(HelpPages, TheProgramsPagesAreShippedWithTheirTopics) {
    const std::string folder = HelpViewer::DefaultHelpFolder();
    // The test runs from the build's tests folder; the pages sit beside the programs.
    const std::string pages = fs::path(folder).parent_path().parent_path().parent_path() / "bin/help/";
    struct Page {
        const char* file;
        std::vector<const char*> anchors;
    };
    for (const Page& page : {Page{"SlideShowHelp.htm", {"ss_help"}},
                             Page{"DeskWandHelp.htm", {"deskwand", "scribble", "swarmpoint"}}}) {
        SCOPED_TRACE(page.file);
        const std::string text = Read(pages + page.file);
        ASSERT_FALSE(text.empty()) << pages + page.file;
        // The quotes are part of the search, so an id that merely starts with the anchor's text
        // does not count.
        for (const char* anchor : page.anchors)
            EXPECT_NE(text.find(std::string("id=\"") + anchor + "\""), std::string::npos) << anchor;
    }
}

}  // namespace
