/*
 * Speaks the office's remote protocol over one loopback socket, as text messages that each end in
 * an empty line. The profile has to be written before the office starts reading it, since pairing
 * relies on the name and PIN stored there. Pairing opens the socket, and later sends and receives
 * share it. Received bytes collect in one buffer that outlives each call, so a message split
 * across reads, or several in one read, still come out whole and in order.
 */
#include "remote_show_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "bench_support.h"
#include "office_processes.h"

namespace {

// The profile entry and the pairing message both use these two values, so they have to stay the
// same in both.
constexpr const char* kClientName = "tavolin-bench";
constexpr const char* kClientPin = "4711";

}  // namespace

// Splices the items in before the last closing tag of the file WriteQuietProfile leaves; without
// that tag, insert throws std::out_of_range.
void WriteRemoteShowProfile(const std::string& folder) {
    WriteQuietProfile(folder);
    const std::string file = folder + "/user/registrymodifications.xcu";
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string items =
        "<item oor:path=\"/org.openoffice.Office.Impress/Misc/Start\"><prop oor:name=\"EnableSdremote\" "
        "oor:op=\"fuse\"><value>true</value></prop></item>\n"
        "<item oor:path=\"/org.openoffice.Office.Impress/Misc/AuthorisedRemotes\"><node oor:name=\"" +
        std::string(kClientName) + "\" oor:op=\"replace\"><prop oor:name=\"PIN\"><value>" + kClientPin +
        "</value></prop></node></item>\n";
    text.insert(text.rfind("</oor:items>"), items);
    std::ofstream(file) << text;
}

RemoteShowClient::~RemoteShowClient() {
    if (m_fd >= 0) close(m_fd);
}

// Can be called again after a failure: the old socket and any half-received text are dropped
// first. Messages before the paired one are discarded, and each wait gets a fresh two seconds.
bool RemoteShowClient::Pair() {
    if (m_fd >= 0) close(m_fd);
    m_buffer.clear();
    m_fd = bench::ConnectLoopback(kRemoteShowPort, std::chrono::seconds(2));
    const std::string pair = std::string("LO_SERVER_CLIENT_PAIR\n") + kClientName + "\n" + kClientPin + "\n\n";
    if (m_fd < 0 || !SendText(pair)) return false;
    while (std::optional<Message> message = Receive(std::chrono::seconds(2))) {
        if (message->name == "LO_SERVER_SERVER_PAIRED") return true;
    }
    return false;
}

bool RemoteShowClient::Send(const std::string& command) { return SendText(command + "\n\n"); }

bool RemoteShowClient::SendText(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // MSG_NOSIGNAL turns a closed connection into a false return instead of a SIGPIPE that
        // would end the process.
        ssize_t sent = send(m_fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        done += size_t(sent);
    }
    return true;
}

std::optional<RemoteShowClient::Message> RemoteShowClient::Receive(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // For "slide_updated\n2\n\n", end is 15: the name is "slide_updated", the only line is
        // "2", and 17 characters leave the buffer.
        if (size_t end = m_buffer.find("\n\n"); end != std::string::npos) {
            Message message;
            size_t start = 0;
            while (start < end) {
                size_t line = m_buffer.find('\n', start);
                if (line == std::string::npos || line > end) line = end;
                std::string text = m_buffer.substr(start, line - start);
                if (message.name.empty() && start == 0)
                    message.name = std::move(text);
                else
                    message.lines.push_back(std::move(text));
                start = line + 1;
            }
            m_buffer.erase(0, end + 2);
            return message;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // With exactly 0 ms left, poll still runs once without waiting.
        if (m_fd < 0 || left.count() < 0) return std::nullopt;
        pollfd ready{m_fd, POLLIN, 0};
        const int polled = poll(&ready, 1, int(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return std::nullopt;
        char chunk[65536];
        const ssize_t got = recv(m_fd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        m_buffer.append(chunk, size_t(got));
    }
}
