// The handheld's end of a link in black-box tests: a TCP connection to the host, or the master
// side of a pseudo-terminal that the host opens as a COM port.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "test_link.h"

class HandheldClient {
public:
    // Connects to `address`:`port` (dotted IPv4); not Connected() if refused.
    static HandheldClient Tcp(unsigned port, const char* address = "127.0.0.1");
    explicit HandheldClient(int fd) : m_fd(fd) {}
    HandheldClient(HandheldClient&& other) noexcept;
    HandheldClient& operator=(HandheldClient&& other) noexcept;
    ~HandheldClient();

    bool Connected() const { return m_fd >= 0; }
    bool Send(const Bytes& bytes);
    // The next whole packet, or none by the deadline. `userIdByte`: a network plugin's framing.
    std::optional<Bytes> Receive(std::chrono::milliseconds timeout = std::chrono::seconds(10), bool userIdByte = false);
    // The first packet with this command; packets before it stay for later Receive calls. The
    // host answers a connect on one thread while the plugin greets on another, in either order.
    std::optional<Bytes> ReceiveCommand(BYTE command, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // True when nothing arrives within `quiet`.
    bool Silent(std::chrono::milliseconds quiet);
    // True once the host has closed the connection.
    bool WaitForClose(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void Close();
    int Descriptor() const { return m_fd; }

private:
    bool Fill(size_t count, std::chrono::steady_clock::time_point deadline);

    int m_fd = -1;
    Bytes m_buffer;
    std::vector<Bytes> m_held;  // whole packets put aside by ReceiveCommand
};

// A pseudo-terminal whose slave the host reaches as COM<n> through a symlink in its ports folder.
class PtyPort {
public:
    // Links `configHome`/tavolin/ports/COM<number> to the slave.
    PtyPort(const std::string& configHome, unsigned number);
    ~PtyPort();
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;

    HandheldClient& Handheld() { return m_master; }
    // A descriptor on the slave opened before the host took it, to read the port's settings.
    int SlaveDescriptor() const { return m_slave; }
    const std::string& SlavePath() const { return m_slavePath; }

private:
    HandheldClient m_master{-1};
    int m_slave = -1;
    std::string m_slavePath;
};

// Points COM<number> of `configHome` at a device that does not exist, so it never opens.
void LinkMissingPort(const std::string& configHome, unsigned number);
