// The real tavolinpc program: it loads the plugins of its directory at start and, on a
// termination signal, tells every plugin to quit and ends cleanly.
#include <gtest/gtest.h>
#include <signal.h>

#include "child_process.h"
#include "host_directory.h"

namespace {

class HostProcessTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        for (const char* file : {"tavolinpc", "libtavolin_runtime.so", "libtavolin_framework.so"}) m_dir.AddBinary(file);
        for (const char* plugin : {"TavolinChat", "Echo", "ZeroThread", "NoMain"}) m_dir.AddPlugin(plugin);
    }

    std::unique_ptr<ChildProcess> Start() {
        return std::make_unique<ChildProcess>(
            m_dir.Path() + "tavolinpc", std::vector<std::string>{},
            std::vector<std::string>{"TAVOLIN_UI=headless", "TAVOLIN_DEBUG=1", "XDG_CONFIG_HOME=" + m_config.Path(),
                                     "XDG_RUNTIME_DIR=" + m_runtime.Path()});
    }

    TempHostDirectory m_dir, m_config, m_runtime;
};

TEST_P(HostProcessTest, LoadsPluginsAndUnloadsThemOnSignal) {
    auto host = Start();
    // The scan reaches the plugin that cannot start; by then the signal handlers are in place.
    ASSERT_TRUE(host->WaitForError("MessageBox: DeckKeeper: Couldn't load plugin ZeroThread.so\n")) << host->Errors();
    host->Signal(GetParam());
    EXPECT_EQ(host->WaitForExit(), 0) << host->Errors();
    EXPECT_NE(host->Errors().find("Echo: quit\n"), std::string::npos) << host->Errors();
}

INSTANTIATE_TEST_SUITE_P(Signals, HostProcessTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return std::string(info.param == SIGTERM ? "Term" : "Int"); });

}  // namespace
