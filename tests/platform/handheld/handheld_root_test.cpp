/*
 * Checks that HandheldRootFolder takes its base from the environment, makes the folder and returns
 * its path with a closing slash, or an empty string when it cannot. Each test gets a fresh
 * temporary directory, points XDG_DATA_HOME or HOME into it, and compares the returned path or
 * what is then on disk.
 */
#include "handheld_root.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "scoped_env.h"

namespace {

namespace fs = std::filesystem;

class HandheldRoot : public ::testing::Test {
protected:
    void SetUp() override {
        // An array and not a literal, because mkdtemp writes the chosen name over the X's.
        char pattern[] = "/tmp/tavolin-root-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string m_dir;
    ScopedEnv env;
};

TEST_F(HandheldRoot, IsMadeUnderTheDataHomeOnDemand) {
    env.Set("XDG_DATA_HOME", (m_dir + "/data/").c_str());
    const std::string folder = HandheldRootFolder();
    EXPECT_EQ(folder, m_dir + "/data/tavolin/handheld/");
    EXPECT_TRUE(fs::is_directory(folder));
    struct stat info;
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "saved slides are the user's own";
    // Found again as it is, with what it holds.
    std::ofstream(folder + "SlideShowText.data") << "x";
    EXPECT_EQ(HandheldRootFolder(), folder);
    EXPECT_TRUE(fs::exists(folder + "SlideShowText.data"));
}

TEST_F(HandheldRoot, FallsBackToTheHomeFolderWithoutAnAbsoluteDataHome) {
    env.Set("HOME", m_dir.c_str());
    // Unset, empty and relative values must all lead to the same place under HOME.
    for (const char* dataHome : {static_cast<const char*>(nullptr), "", "relative/data"}) {
        SCOPED_TRACE(dataHome ? dataHome : "(unset)");
        env.Set("XDG_DATA_HOME", dataHome);
        EXPECT_EQ(HandheldRootFolder(), m_dir + "/.local/share/tavolin/handheld/");
    }
    EXPECT_FALSE(fs::exists(fs::current_path() / "relative"));
}

TEST_F(HandheldRoot, IsEmptyWhenItCannotBeMade) {
    std::ofstream(m_dir + "/file") << "not a folder";
    // A plain file as the base fails for every user, root included, which a permission bit would
    // not.
    env.Set("XDG_DATA_HOME", (m_dir + "/file").c_str());
    EXPECT_EQ(HandheldRootFolder(), "");
}

}  // namespace
