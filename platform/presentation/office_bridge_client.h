// The presentation program as LibreOffice Impress, reached through the office bridge: a helper
// program started on demand and started again when it has died. Nothing the bridge or the office
// does can take the caller down: a dead, broken or hung bridge is a PresentationError.
// A thread of the client's own reads the bridge's channel, so show events reach the watcher
// at once, also while the caller waits for a reply or makes no call at all.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge_protocol.h"
#include "presentation.h"

// office-bridge in the directory of the program running.
std::string DefaultOfficeBridgeProgram();

class OfficeBridgeClient : public PresentationProgram {
public:
    explicit OfficeBridgeClient(std::string bridgeProgram = DefaultOfficeBridgeProgram(),
                                std::chrono::milliseconds callTimeout = std::chrono::seconds(15));
    ~OfficeBridgeClient() override;
    OfficeBridgeClient(const OfficeBridgeClient&) = delete;
    OfficeBridgeClient& operator=(const OfficeBridgeClient&) = delete;

    bool Connect(bool mayStart) override;
    bool Alive() override;
    std::unique_ptr<Presentation> ActivePresentation() override;
    WindowRole RoleOfWindow(const WindowFacts& window) override;
    std::vector<ProgramWindow> Windows() override;
    std::optional<ProgramWindow> ActiveWindow() override;
    void RaiseWindow(uint64_t window) override;
    bool WatchShows(std::function<void()> wake) override;
    std::vector<ShowChange> TakeShowChanges() override;
    // The question goes out beside whatever else is asked, and the reader thread keeps its answer
    // aside; one out for longer than a call may take means a hung bridge, which is ended.
    bool AskActivePresentation(std::function<void()> answered) override;

    // A round trip that asks the office nothing.
    void Ping();
    // The bridge's process; -1 when none runs.
    pid_t BridgeProcess() const { return m_pid; }

    // One call on the bridge: the reply's results. `generation` names the bridge an object was
    // made by; a call for an older one fails, as its objects went with it.
    std::vector<uint8_t> Call(const BridgeWriter& request, uint32_t generation);
    uint32_t Generation() const { return m_generation; }

private:
    // What the reader thread shares with the caller's thread.
    struct Channel {
        std::mutex mutex;
        std::condition_variable replied;
        std::deque<std::vector<uint8_t>> replies;
        bool ended = false;
        // The bridge answers every request once, in order: requests sent and replies read so
        // far tell which reply is the one of a question asked without waiting.
        uint64_t sent = 0, received = 0;
        uint64_t askedAt = 0;  // that question's request number while it is out; 0: none
        std::chrono::steady_clock::time_point askedWhen;
        std::optional<std::vector<uint8_t>> answer;  // its reply, until taken
        std::function<void()> answered;
    };
    struct Watch {
        std::mutex mutex;
        std::function<void()> wake;
        std::vector<ShowChange> changes;
    };

    bool StartBridge();
    void ReadChannel(int socket, uint32_t generation);
    // The next reply, waiting up to `timeoutMs` (-1: without end); none when the time ran out or
    // the channel ended, which `ended` tells apart.
    std::optional<std::vector<uint8_t>> NextReply(int timeoutMs, bool& ended);
    void StopBridge(bool kill);
    // Waits up to `timeoutMs` for the answer to a Connect sent earlier; none while it is still out.
    std::optional<bool> ConnectAnswer(int timeoutMs);
    std::vector<uint8_t> Exchange(const BridgeWriter& request);
    // Sends one request; with `answered`, as the question asked without waiting.
    bool SendRequest(const BridgeWriter& request, std::function<void()> answered = nullptr);
    // The answer to the question asked without waiting, waited for if it is still out; false
    // when none was asked.
    bool TakeAskedAnswer(std::vector<uint8_t>& results);
    // Forgets any question asked without waiting: its bridge has gone.
    void DropAsked();
    // A call about the office's windows, which is not worth waiting for an attach.
    std::vector<uint8_t> WindowCall(const BridgeWriter& request);

    std::string m_program;
    std::chrono::milliseconds m_callTimeout;
    int m_socket = -1;
    pid_t m_pid = -1;
    uint32_t m_generation = 0;  // counts bridges started
    bool m_attached = false;
    bool m_everAttached = false;  // by any bridge this client started
    // Where the presentation found active last is, so that a bridge started after one that died
    // finds the same deck while the office names no current document.
    std::string m_followedLocation;
    std::optional<std::chrono::steady_clock::time_point> m_connectSent;
    std::optional<std::chrono::steady_clock::time_point> m_lastStart;
    Channel m_channel;
    Watch m_watch;
    std::thread m_reader;
};
