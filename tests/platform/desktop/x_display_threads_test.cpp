// The desktop layer's X connections opened and closed from many threads at once, as the host's
// plugins do when they start and end together: Xlib and its extension libraries keep state for
// the whole process, which must survive that.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "x_windows.h"
#include "xtest_input.h"
#include "xvfb_server.h"

namespace {

TEST(XDisplayThreads, ConnectionsOpenedAndClosedOnManyThreadsAtOnce) {
    XvfbServer server(640, 480);
    ASSERT_TRUE(server.Running()) << server.Error();
    constexpr int kThreads = 8, kRounds = 6;
    std::atomic<int> failures{0};
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                std::string why;
                std::unique_ptr<XTestInput> input;
                std::unique_ptr<XWindows> windows;
                // Half the threads hold input, half the window list, as the plugins and the
                // host's presentation watch do.
                if (i % 2) input = XTestInput::Open(server.Name().c_str(), &why);
                else windows = XWindows::Open(server.Name().c_str(), &why);
                if (!input && !windows) ++failures;
                if (input) input->mouse_event(MOUSEEVENTF_MOVE, 1, 1, 0, 0);
                if (windows) windows->ManagerRunning();
                ++ready;
                while (!go) std::this_thread::yield();
                // Every thread closes its connections at the same moment.
            });
        }
        while (ready < kThreads) std::this_thread::yield();
        go = true;
        for (auto& t : threads) t.join();
    }
    EXPECT_EQ(failures, 0);
}

}  // namespace
