// Power events: wake-ups given by hand and wake-ups found from the clocks, seen by every watch
// once, and watches that stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "power_events.h"
#include "wait.h"

namespace {

using namespace std::chrono_literals;

// A sleep clock the test moves.
std::atomic<int64_t> g_slept{0};
int64_t FakeSleepTime() { return g_slept.load(); }

// A thread that counts the wake-ups one watch returns, until the watch stops.
class Waiter {
public:
    explicit Waiter(PowerEvents& source) : m_watch(source), m_thread([this] {
        while (m_watch.Wait()) ++m_wakeUps;
        m_ended = true;
    }) {}
    ~Waiter() {
        m_watch.Stop();
        m_thread.join();
    }
    int WakeUps() const { return m_wakeUps; }
    bool Ended() const { return m_ended; }
    void Stop() { m_watch.Stop(); }

private:
    PowerWatch m_watch;
    std::atomic<int> m_wakeUps{0};
    std::atomic<bool> m_ended{false};
    std::thread m_thread;
};

TEST(PowerEventsTest, EveryWatchSeesEachWakeUpOnceAndOnlyThoseAfterItWasMade) {
    PowerEvents source(FakeSleepTime);
    source.Signal();  // before any watch: nobody sees it
    Waiter first(source), second(source);
    source.Signal();
    EXPECT_TRUE(WaitUntil([&] { return first.WakeUps() == 1 && second.WakeUps() == 1; }));
    source.Signal();
    EXPECT_TRUE(WaitUntil([&] { return first.WakeUps() == 2 && second.WakeUps() == 2; }));
    EXPECT_EQ(source.Count(), 3u);
}

TEST(PowerEventsTest, StopEndsAWaitAndEveryLaterOne) {
    PowerEvents source(FakeSleepTime);
    Waiter waiter(source);
    waiter.Stop();
    EXPECT_TRUE(WaitUntil([&] { return waiter.Ended(); }));
    PowerWatch watch(source);
    watch.Stop();
    source.Signal();
    EXPECT_FALSE(watch.Wait());
    EXPECT_EQ(waiter.WakeUps(), 0);
}

TEST(PowerEventsTest, ASleepOnTheClockWakesWaitersWithoutASignal) {
    g_slept = 5'000'000'000;
    PowerEvents source(FakeSleepTime, 5ms);
    Waiter waiter(source);
    // A thread held up for a moment is no sleep.
    g_slept += 400'000'000;
    EXPECT_EQ(source.Count(), 0u);
    g_slept += 2'000'000'000;
    EXPECT_TRUE(WaitUntil([&] { return waiter.WakeUps() == 1; }));
    EXPECT_EQ(source.Count(), 1u);
}

TEST(PowerEventsTest, TheDeviceClockFindsNoWakeUpWhileTheMachineIsAwake) {
    PowerEvents device;
    int64_t before = PowerEvents::DeviceSleepTime();
    int64_t after = PowerEvents::DeviceSleepTime();
    EXPECT_LT(std::abs(after - before), 100'000'000);
    EXPECT_EQ(device.Count(), 0u);
}

}  // namespace
