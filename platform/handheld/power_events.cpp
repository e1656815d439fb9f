#include "power_events.h"

#include <time.h>

#include <cstdint>

namespace {

// The two clocks part only while the device sleeps; less than this is no sleep worth a reopen.
constexpr int64_t kSleepThresholdNs = 1'000'000'000;

int64_t Nanoseconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

int64_t PowerEvents::DeviceSleepTime() {
    // The monotonic clock is read on both sides of the boot-time clock, and the tightest of a few
    // tries is kept, so a thread held up between the reads is not taken for a device asleep.
    int64_t best = 0, bestSpread = INT64_MAX;
    for (int attempt = 0; attempt < 3; ++attempt) {
        int64_t before = Nanoseconds(CLOCK_MONOTONIC);
        int64_t boot = Nanoseconds(CLOCK_BOOTTIME);
        int64_t after = Nanoseconds(CLOCK_MONOTONIC);
        if (after - before < bestSpread) {
            bestSpread = after - before;
            best = boot - before - bestSpread / 2;
        }
    }
    return best;
}

PowerEvents& PowerEvents::Device() {
    // Never destroyed: a link that is a program's global may still wait on it while the program ends.
    static PowerEvents* device = new PowerEvents;
    return *device;
}

PowerEvents::PowerEvents(SleepClock clock, std::chrono::milliseconds checkEvery)
    : m_clock(clock), m_checkEvery(checkEvery), m_slept(clock()) {}

void PowerEvents::Signal() {
    std::lock_guard lock(m_mutex);
    ++m_count;
    m_changed.notify_all();
}

uint64_t PowerEvents::Count() {
    std::lock_guard lock(m_mutex);
    CheckClock();
    return m_count;
}

void PowerEvents::CheckClock() {
    int64_t slept = m_clock();
    if (slept - m_slept < kSleepThresholdNs) return;
    m_slept = slept;
    ++m_count;
    m_changed.notify_all();
}

PowerWatch::PowerWatch(PowerEvents& source) : m_source(source), m_seen(source.Count()) {}

bool PowerWatch::Wait() {
    std::unique_lock lock(m_source.m_mutex);
    for (;;) {
        if (m_stopped) return false;
        m_source.CheckClock();
        if (m_source.m_count != m_seen) {
            m_seen = m_source.m_count;
            return true;
        }
        m_source.m_changed.wait_for(lock, m_source.m_checkEvery);
    }
}

void PowerWatch::Stop() {
    std::lock_guard lock(m_source.m_mutex);
    m_stopped = true;
    m_source.m_changed.notify_all();
}
