// Packets from a user's link through CWMStream, the Echo plugin's thread and the user's reply
// thread back to the link, against a baseline that hands the same bytes between two threads
// through plain mutex/condition-variable queues. See README.md.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "heap_settings.h"
#include "plugin_table.h"
#include "stream.h"
#include "wm_stream.h"

namespace fs = std::filesystem;

namespace {

constexpr BYTE kCommand = 40;
constexpr BYTE kGreeting = 'J';
// A packet that has not come back after this long is taken as lost, so a fault stops the run
// with an error instead of hanging it.
constexpr auto kLostAfter = std::chrono::seconds(10);

using Bytes = std::vector<BYTE>;

Bytes MakePacket(uint32_t payloadLength) {
    Bytes packet(PACKET_EXTENDED_HEADER_SIZE);
    packet.resize(WritePacketHeader(packet.data(), kCommand, payloadLength));
    for (uint32_t i = 0; i < payloadLength; ++i) packet.push_back(BYTE(i * 7 + 1));
    return packet;
}

// Splits a byte stream, in whatever pieces it comes, into packets; counts the whole ones and
// remembers anything that is neither the greeting nor a packet of ours.
class PacketCounter {
public:
    // The packets these bytes complete.
    uint64_t Consume(const BYTE* bytes, size_t count) {
        uint64_t completed = 0;
        while (count > 0) {
            if (m_headerHave < m_headerNeed) {
                m_header[m_headerHave++] = *bytes++;
                --count;
                if (m_headerHave == PACKET_HEADER_SIZE && PacketShortLength(m_header) == PACKET_ESCAPE_LENGTH)
                    m_headerNeed = PACKET_EXTENDED_HEADER_SIZE;
                if (m_headerHave == m_headerNeed) {
                    BYTE command = PacketCommand(m_header);
                    if (command != kCommand && command != kGreeting) m_strange = true;
                    m_payloadLeft = PacketPayloadLength(m_header);
                    if (m_payloadLeft == 0) completed += Reset();
                }
                continue;
            }
            size_t take = size_t(std::min<uint64_t>(m_payloadLeft, count));
            bytes += take;
            count -= take;
            m_payloadLeft -= take;
            if (m_payloadLeft == 0) completed += Reset();
        }
        return completed;
    }
    bool SawStrange() const { return m_strange; }

private:
    uint64_t Reset() {
        m_headerHave = 0;
        m_headerNeed = PACKET_HEADER_SIZE;
        return 1;
    }

    BYTE m_header[PACKET_EXTENDED_HEADER_SIZE] = {};
    size_t m_headerHave = 0;
    size_t m_headerNeed = PACKET_HEADER_SIZE;
    uint64_t m_payloadLeft = 0;
    bool m_strange = false;
};

// The user's link. Reads hand out the packet loaded last, on the producer's thread; writes come
// from the reply thread and are counted as whole packets, which the producer waits for.
// The environment keeps every record alive for the whole run.
std::shared_ptr<UserRecord> Unowned(UserRecord* user) { return std::shared_ptr<UserRecord>(user, [](UserRecord*) {}); }

class BenchLink : public CStream {
public:
    static std::shared_ptr<BenchLink> Create(UserRecord* user) {
        return std::shared_ptr<BenchLink>(new BenchLink(user));
    }

    // The bytes that the following reads return.
    void Load(const Bytes& bytes) {
        m_input = bytes.data();
        m_inputSize = bytes.size();
        m_inputAt = 0;
    }

    // Waits until `count` packets in all have been written to the link; false on time-out.
    bool WaitForCompleted(uint64_t count) {
        if (m_completed.load(std::memory_order_acquire) >= count) return true;
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kLostAfter, [&] { return m_completed.load() >= count; });
    }
    uint64_t Completed() const { return m_completed.load(); }
    bool SawStrange() {
        std::lock_guard lock(m_mutex);
        return m_counter.SawStrange();
    }

    int Read(BYTE* buffer, int count) override {
        size_t n = std::min<size_t>(size_t(count), m_inputSize - m_inputAt);
        std::memcpy(buffer, m_input + m_inputAt, n);
        m_inputAt += n;
        return int(n);
    }
    int Write(const BYTE* buffer, int count) override {
        uint64_t done;
        {
            std::lock_guard lock(m_mutex);
            done = m_counter.Consume(buffer, size_t(count));
            if (done) m_completed.fetch_add(done, std::memory_order_release);
        }
        if (done) m_changed.notify_one();
        return count;
    }

private:
    explicit BenchLink(UserRecord* user) : CStream(nullptr, Unowned(user), {}) {}

    const BYTE* m_input = nullptr;  // producer's thread only
    size_t m_inputSize = 0;
    size_t m_inputAt = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    PacketCounter m_counter;  // under m_mutex
    std::atomic<uint64_t> m_completed{0};
};

// A temporary host directory with Echo in it, the plugin table that loaded it, and the users of
// every run. The users outlive the plugin, which still reads a user on PM_USER_LEFT.
class Environment {
public:
    bool Start(std::string& error) {
        std::string pattern = (fs::temp_directory_path() / "tavolin-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            error = "mkdtemp failed";
            return false;
        }
        m_directory = pattern + "/";
        std::error_code failed;
        fs::copy_file(TAVOLIN_ECHO_PLUGIN, m_directory + "Echo.so", failed);
        if (failed) {
            error = std::string("cannot copy ") + TAVOLIN_ECHO_PLUGIN + ": " + failed.message();
            return false;
        }
        m_table = std::make_unique<PluginTable>(m_directory);
        int index = m_table->LoadPlugin("Echo", nullptr);
        if (index < 0) {
            error = "the Echo plugin did not load";
            return false;
        }
        m_pluginThreadId = m_table->GetPlugin(index)->threadId;
        return true;
    }

    ~Environment() {
        m_table.reset();  // quits Echo and waits for it
        m_users.clear();
        if (!m_directory.empty()) {
            std::error_code ignored;
            fs::remove_all(m_directory, ignored);
        }
    }

    DWORD PluginThreadId() const { return m_pluginThreadId; }
    UserRecord* NewUser() {
        std::lock_guard lock(m_mutex);
        DWORD id = DWORD(100 + m_users.size() % 100);
        m_users.push_back(UserRecord{id, "Bench", 0});
        return &m_users.back();
    }

private:
    std::string m_directory;
    std::unique_ptr<PluginTable> m_table;
    DWORD m_pluginThreadId = 0;
    std::mutex m_mutex;
    std::deque<UserRecord> m_users;
};

Environment* g_environment = nullptr;

void SetCounters(benchmark::State& state, uint64_t packets, uint32_t payload) {
    state.SetItemsProcessed(int64_t(packets));
    state.SetBytesProcessed(int64_t(packets * payload));
}

// range(0): payload bytes; range(1): packets in flight at most.
void BM_Host(benchmark::State& state) {
    const uint32_t payload = uint32_t(state.range(0));
    const uint64_t window = uint64_t(state.range(1));
    const Bytes packet = MakePacket(payload);

    UserRecord* user = g_environment->NewUser();
    auto userLink = BenchLink::Create(user);
    auto wm = CWMStream::Create(nullptr, Unowned(user), g_environment->PluginThreadId(), {});
    if (wm->GetReplyThreadId() == 0) {
        state.SkipWithError("no reply thread");
        return;
    }
    user->replyThreadId = wm->GetReplyThreadId();
    userLink->SetPeer(wm);
    wm->UserJoined(user, userLink);

    // The greeting comes first and is not counted.
    const uint64_t base = 1;
    bool ok = userLink->WaitForCompleted(base);
    if (!ok) state.SkipWithError("no greeting from Echo");

    uint64_t sent = 0;
    if (ok) {
        for (auto _ : state) {
            if (sent >= window && !userLink->WaitForCompleted(base + sent - window + 1)) {
                ok = false;
                state.SkipWithError("a packet did not come back");
                break;
            }
            userLink->Load(packet);
            userLink->ProcessIncoming();
            ++sent;
        }
    }
    if (ok && !userLink->WaitForCompleted(base + sent)) {
        ok = false;
        state.SkipWithError("a packet did not come back");
    }
    if (ok && userLink->SawStrange()) {
        ok = false;
        state.SkipWithError("the link received a packet that was never sent");
    }
    if (!ok) {
        std::fprintf(stderr, "host, %u-byte payload, window %llu: sent %llu, back %llu\n", payload,
                     (unsigned long long)window, (unsigned long long)sent,
                     (unsigned long long)(userLink->Completed() - std::min<uint64_t>(userLink->Completed(), base)));
    }
    wm->UserLeft(user);
    userLink->Destroy();
    if (ok) SetCounters(state, sent, payload);
}

// A plain queue of byte blocks between two threads.
class BlockQueue {
public:
    void Push(Bytes block) {
        {
            std::lock_guard lock(m_mutex);
            m_blocks.push_back(std::move(block));
        }
        m_changed.notify_one();
    }
    Bytes Pop() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return !m_blocks.empty(); });
        Bytes block = std::move(m_blocks.front());
        m_blocks.pop_front();
        return block;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Bytes> m_blocks;
};

void BM_Baseline(benchmark::State& state) {
    const uint32_t payload = uint32_t(state.range(0));
    const uint64_t window = uint64_t(state.range(1));
    const Bytes packet = MakePacket(payload);

    BlockQueue there, back;
    // An empty block ends the echo thread.
    std::thread echo([&] {
        for (;;) {
            Bytes block = there.Pop();
            if (block.empty()) break;
            back.Push(std::move(block));
        }
    });

    uint64_t sent = 0, inFlight = 0;
    bool intact = true;
    auto receive = [&] {
        Bytes block = back.Pop();
        intact = intact && block.size() == packet.size() && block[0] == kCommand;
        --inFlight;
    };
    for (auto _ : state) {
        if (inFlight >= window) receive();
        there.Push(Bytes(packet.begin(), packet.end()));
        ++inFlight;
        ++sent;
    }
    while (inFlight > 0) receive();
    there.Push(Bytes());
    echo.join();
    if (!intact) {
        state.SkipWithError("a block came back changed");
        return;
    }
    SetCounters(state, sent, payload);
}

// The console report, keeping each run's rates for the ratios printed at the end.
class RateReporter : public benchmark::ConsoleReporter {
public:
    struct Rates {
        double items = 0;
        double bytes = 0;
    };

    explicit RateReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
            if (run.run_type != Run::RT_Iteration && !mean) continue;
            std::string name = run.run_name.str();
            if (!mean && m_fromMean.count(name)) continue;
            Rates rates;
            if (auto it = run.counters.find("items_per_second"); it != run.counters.end()) rates.items = it->second;
            if (auto it = run.counters.find("bytes_per_second"); it != run.counters.end()) rates.bytes = it->second;
            m_rates[name] = rates;
            if (mean) m_fromMean.insert({name, true});
        }
    }

    // "host/..." against "baseline/...", for every case that ran on both.
    void PrintRatios() const {
        bool header = false;
        for (const auto& [name, host] : m_rates) {
            if (name.rfind("host/", 0) != 0) continue;
            auto it = m_rates.find("baseline/" + name.substr(5));
            if (it == m_rates.end() || it->second.items <= 0) continue;
            const Rates& base = it->second;
            if (!header) {
                std::printf("\n%-32s %14s %12s %14s %12s %8s\n", "case", "host pkt/s", "host MB/s", "baseline pkt/s",
                            "base MB/s", "ratio");
                header = true;
            }
            std::printf("%-32s %14.0f %12.2f %14.0f %12.2f %8.3f\n", name.substr(5).c_str(), host.items,
                        host.bytes / 1e6, base.items, base.bytes / 1e6, host.items / base.items);
        }
        if (header) std::printf("(ratio: host/baseline packets per second; MB = 10^6 payload bytes)\n");
        std::fflush(stdout);
    }

private:
    std::map<std::string, Rates> m_rates;
    std::map<std::string, bool> m_fromMean;
};

void Register() {
    const int64_t payloads[] = {3, 64 * 1024};
    const int64_t windows[] = {64, 1};
    for (int64_t window : windows) {
        for (int64_t payload : payloads) {
            for (auto [kind, function] : {std::pair{"host", &BM_Host}, std::pair{"baseline", &BM_Baseline}}) {
                benchmark::RegisterBenchmark(kind, function)
                    ->ArgNames({"payload", "window"})
                    ->Args({payload, window})
                    ->UseRealTime()
                    ->Unit(benchmark::kMicrosecond);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The host's path as the host runs it: its heap is set up so at start.
    UseHostHeapSettings();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    Environment environment;
    std::string error;
    if (!environment.Start(error)) {
        std::fprintf(stderr, "tavolin_relay_bench: %s\n", error.c_str());
        return 1;
    }
    g_environment = &environment;
    Register();

    RateReporter reporter(::isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Color
                                                  : benchmark::ConsoleReporter::OO_None);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    g_environment = nullptr;
    return 0;
}
