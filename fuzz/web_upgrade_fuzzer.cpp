// How the listener sorts a connection's first bytes: a page, a WebSocket upgrade (its key and
// version), a 400 or a 431. The first input byte sets the limit (16 to 4096 bytes), the second
// where an earlier arrival of the same bytes was cut; the rest is what the connection sent. An
// earlier arrival must either wait or be sorted the same way, and what is taken as an upgrade must
// be one: a GET of the socket's path, version 13, a proper key and its answer, and a head whose
// fields read back the same once written out again.
#include <cstdlib>
#include <string>
#include <string_view>

#include "web_socket_frames.h"

namespace {

using namespace websocket;

constexpr std::string_view kPath = "/ws";

bool ForSocket(std::string_view line) {
    const std::string start = "GET " + std::string(kPath);
    return line.substr(0, start.size()) == start && line.size() > start.size() &&
           (line[start.size()] == ' ' || line[start.size()] == '?');
}

bool HasLineBreakOrNul(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != text.npos; }

void CheckHead(const RequestHead& head) {
    if (head.method.empty() || HasLineBreakOrNul(head.method) || HasLineBreakOrNul(head.target) ||
        head.target.find(' ') != std::string::npos)
        std::abort();
    std::string written = head.method + " " + head.target + " HTTP/1.1\r\n";
    for (const auto& [name, value] : head.headers) {
        if (name.empty() || name.find_first_of(": \t") != std::string::npos || HasLineBreakOrNul(name) ||
            HasLineBreakOrNul(value))
            std::abort();
        written += name + ": " + value + "\r\n";
    }
    const std::optional<RequestHead> again = ParseRequestHead(written + "\r\n");
    if (!again || again->method != head.method || again->target != head.target || again->headers != head.headers)
        std::abort();
}

void CheckSorted(const Arrival& arrival, std::string_view seen, size_t limit) {
    const size_t lineEnd = seen.find("\r\n");
    const size_t headEnd = seen.find("\r\n\r\n");
    const bool full = seen.size() >= limit;
    const bool forSocket = lineEnd != seen.npos && ForSocket(seen.substr(0, lineEnd));
    switch (arrival.kind) {
    case Arrival::Waiting:
        if (full || (lineEnd != seen.npos && (!forSocket || headEnd != seen.npos))) std::abort();
        break;
    case Arrival::Page:
        if (lineEnd == seen.npos ? !full : forSocket) std::abort();
        break;
    case Arrival::TooLarge:
        if (!full || !forSocket || headEnd != seen.npos) std::abort();
        break;
    case Arrival::BadUpgrade:
    case Arrival::Upgrade:
        if (!forSocket || headEnd == seen.npos || arrival.headSize != headEnd + 4) std::abort();
        break;
    }
    if (arrival.kind != Arrival::Upgrade) return;
    const RequestHead& head = arrival.head;
    CheckHead(head);
    const std::string_view key = head.Header("Sec-WebSocket-Key");
    if (head.method != "GET" || head.target.substr(0, kPath.size()) != kPath ||
        head.Header("Sec-WebSocket-Version") != "13" || key.size() != 24 || arrival.accept != AcceptKey(key))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t limit = 16 * (size_t(data[0]) + 1);
    const std::string_view sent(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::string_view seen = sent.substr(0, limit);
    const Arrival arrival = SortArrival(seen, limit, kPath);
    CheckSorted(arrival, seen, limit);

    const std::string_view earlier = seen.substr(0, data[1] * seen.size() / 256);
    const Arrival before = SortArrival(earlier, limit, kPath);
    CheckSorted(before, earlier, limit);
    if (before.kind != Arrival::Waiting && (before.kind != arrival.kind || before.headSize != arrival.headSize))
        std::abort();

    // The head parser on its own, as far as the bytes go.
    if (std::optional<RequestHead> head = ParseRequestHead(sent)) CheckHead(*head);
    return 0;
}
