// A client of the office's own remote server (Impress's remote control over TCP): messages of
// lines, each ended by an empty line. The benches pair under a name and PIN the office's profile
// already trusts (WriteRemoteShowProfile), so no one has to type the PIN in.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr uint16_t kRemoteShowPort = 1599;

// A quiet office profile in `folder` with the remote server on and the benches' client trusted.
void WriteRemoteShowProfile(const std::string& folder);

class RemoteShowClient {
public:
    struct Message {
        std::string name;                // the first line: "slide_updated", "slideshow_started"...
        std::vector<std::string> lines;  // the lines after it
    };

    RemoteShowClient() = default;
    ~RemoteShowClient();
    RemoteShowClient(const RemoteShowClient&) = delete;
    RemoteShowClient& operator=(const RemoteShowClient&) = delete;

    // Connects to the office on this machine and pairs as the client the profile trusts; true
    // once the office says it is paired.
    bool Pair();
    // A command of one line ("transition_next", "presentation_start"...).
    bool Send(const std::string& command);
    // The next whole message, or none by the deadline or once the office has closed.
    std::optional<Message> Receive(std::chrono::milliseconds timeout);

private:
    bool SendText(const std::string& text);

    int m_fd = -1;
    std::string m_buffer;
};
