// What the handheld link's tests share: a configuration home of their own, a clock they move, the
// host's end of a link (a pseudo-terminal the link opens as COM1, or a listener on the host
// port), the device's name in the registry, and a null-modem cable between two pseudo-terminals.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "handheld_client.h"
#include "host_directory.h"
#include "handheld_link.h"

// Sets XDG_CONFIG_HOME to a folder of its own while it lives.
class ScopedConfigHome {
public:
    ScopedConfigHome();
    ~ScopedConfigHome();
    const std::string& Path() const { return m_dir.Path(); }

private:
    TempHostDirectory m_dir;
    std::optional<std::string> m_old;
};

class ManualClock : public LinkClock {
public:
    DWORD Now() override { return m_now; }
    // The link's pauses take no time and leave the clock where it is: only the test moves it.
    void Sleep(DWORD ms) override { m_slept += ms; }
    void Advance(DWORD ms) { m_now += ms; }
    DWORD Slept() const { return m_slept; }

private:
    std::atomic<DWORD> m_now{1'000'000};
    std::atomic<DWORD> m_slept{0};
};

// Counts the device's message beeps while it lives.
class BeepCounter {
public:
    BeepCounter();
    ~BeepCounter();
    int Count() const { return m_count; }

private:
    std::atomic<int> m_count{0};
};

// The host's end of a link.
class FakeHost {
public:
    virtual ~FakeHost() = default;
    // The end of the link the handheld opened last (accepted here for the network).
    virtual HandheldClient& Peer() = 0;
    // Network: takes the next connection, dropping the current one; false if none comes in time.
    virtual bool NextPeer(std::chrono::milliseconds timeout = std::chrono::seconds(10)) { return true; }
    // Network: whether a connection is waiting to be taken.
    virtual bool ConnectionWaiting() { return false; }
};

// COM1 of the current configuration home, a pseudo-terminal whose master the test holds.
std::unique_ptr<FakeHost> MakeSerialHost(const std::string& configHome);
// A listener on 127.0.0.1 at the host port.
std::unique_ptr<FakeHost> MakeNetworkHost();
std::unique_ptr<FakeHost> MakeFakeHost(int connType, const std::string& configHome);

const char* ConnTypeName(int connType);

// The device name as the registry holds it.
void SetDeviceName(const std::string& text);  // REG_SZ, with its terminator
void SetDeviceNameUnits(const std::vector<uint16_t>& units);  // REG_BINARY UTF-16LE, as given
void ClearDeviceName();  // the key without its value

// A connect packet as the handheld sends it: plugin, 0, user bytes, 0, flag.
Bytes HandheldConnect(const std::string& plugin, const Bytes& user, BYTE flag);

// Waits until `link` holds `count` unread bytes. The link's own pauses pass at once on a
// ManualClock, so a test that sent bytes waits for them here before it reads.
bool WaitQueued(LinkContext& link, int count);
// Reads headers until `done` holds, or a deadline passes; data packets are read and dropped.
bool PollLink(LinkContext& link, const std::function<bool()>& done,
              std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Reads headers as a client's timer does until no connect of the library's own reconnection is
// on its way (a serial line's at once): its connect packet has then gone out, or it failed.
bool PollReconnect(LinkContext& link, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A network link already connected, whose far end the test holds: what the link sends can be
// read back as packets without a host.
class ConnectedLink {
public:
    ConnectedLink();
    ~ConnectedLink();
    ConnectedLink(const ConnectedLink&) = delete;
    ConnectedLink& operator=(const ConnectedLink&) = delete;

    LinkContext* Link() { return &m_link; }
    // Everything the link has sent since the last call, as whole packets.
    std::vector<Bytes> Sent();

private:
    LinkContext m_link;
    int m_far = -1;
};

// Copies bytes both ways between two descriptors, as a null-modem cable joins two ports.
class NullModem {
public:
    NullModem(int a, int b);
    ~NullModem();
    NullModem(const NullModem&) = delete;
    NullModem& operator=(const NullModem&) = delete;

private:
    void Run();

    int m_a, m_b, m_stop;
    std::thread m_thread;
};
