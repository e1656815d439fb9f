// The device's power events: a wake-up after the device slept. Linux tells a sleeping process
// nothing, so a sleep is found afterwards: the boot-time clock runs on through a suspend while the
// monotonic clock stands still, and their distance grows by the time slept. Waiting threads look
// at that distance now and then; a program that learns of a wake-up some other way calls Signal.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class PowerEvents {
public:
    // Nanoseconds the device has slept since it started.
    typedef int64_t (*SleepClock)();
    static int64_t DeviceSleepTime();

    // The device's own events, shared by the whole program.
    static PowerEvents& Device();

    // A source of its own: wake-ups that `clock` shows, looked at every `checkEvery` while some
    // thread waits, and those given to Signal.
    explicit PowerEvents(SleepClock clock = DeviceSleepTime,
                         std::chrono::milliseconds checkEvery = std::chrono::seconds(1));
    PowerEvents(const PowerEvents&) = delete;
    PowerEvents& operator=(const PowerEvents&) = delete;

    // A wake-up, as if the device had just resumed; every waiting watch sees it.
    void Signal();
    // Wake-ups so far.
    uint64_t Count();

private:
    friend class PowerWatch;
    // With m_mutex held: counts a sleep the clock shows since it was last looked at.
    void CheckClock();

    const SleepClock m_clock;
    const std::chrono::milliseconds m_checkEvery;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_count = 0;
    int64_t m_slept;
};

// One thread's wait for wake-ups from a source that outlives it.
class PowerWatch {
public:
    explicit PowerWatch(PowerEvents& source);
    PowerWatch(const PowerWatch&) = delete;
    PowerWatch& operator=(const PowerWatch&) = delete;

    // Blocks until a wake-up newer than the last one this watch returned (or than the watch
    // itself): true; or until Stop: false, now and at every later call.
    bool Wait();
    void Stop();

private:
    PowerEvents& m_source;
    uint64_t m_seen;
    bool m_stopped = false;  // guarded by the source's mutex
};
