/*
 * Gives a handheld link a real TCP connection whose far end the test plays as host. AttachLoopback
 * fills in the link's fields by hand, so no connect packets pass before a test begins.
 * LoopbackDeck builds a DeckPad on such a link: Deliver feeds it packets and pumps, and Sent
 * collects its answers through SentOn. The remaining functions build packet bytes for both
 * directions.
 */
#include "deck_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include <gtest/gtest.h>

#include "wait.h"

namespace {

// Ends the reading in SentOn, so it must differ from the command bytes a test expects, or the list
// would be cut short there.
constexpr BYTE kMarker = 0x7E;

// A connected pair over loopback: the client end non-blocking, as the link keeps its socket.
std::pair<int, int> LoopbackPair() {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port is left at 0, so the kernel picks a free one; getsockname writes it back into
    // `address` for the connect below.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("no loopback listener");
    int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("no loopback connection");
    int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    // Set only now: a non-blocking connect could return before it was done and be taken for a
    // failure above.
    int on = 1;
    ::ioctl(client, FIONBIO, &on);
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return {client, server};
}

size_t Unread(int fd) {
    // Stays 0 if the ioctl fails, so a socket closed while pumping counts as drained in Deliver.
    int count = 0;
    ::ioctl(fd, FIONREAD, &count);
    return size_t(count);
}

}  // namespace

HandheldClient AttachLoopback(LinkContext& link) {
    auto [client, server] = LoopbackPair();
    link.pluginName = "DeckServe";
    link.connType = CONN_NETWORK;
    link.hostAddress = "127.0.0.1";
    link.socket = client;
    link.connected = TRUE;
    return HandheldClient(server);
}

void DetachLoopback(LinkContext& link) {
    if (link.socket >= 0) ::close(link.socket);
    link.socket = -1;
    link.connected = FALSE;
}

std::vector<Bytes> SentOn(LinkContext& link, HandheldClient& host) {
    LinkSend(&link, kMarker, nullptr, 0);
    std::vector<Bytes> packets;
    while (std::optional<Bytes> packet = host.Receive()) {
        // TCP keeps the order, so whatever was sent before the marker has been read by now.
        if ((*packet)[0] == kMarker) return packets;
        packets.push_back(*packet);
    }
    ADD_FAILURE() << "the marker never came";
    return packets;
}

LoopbackDeck::LoopbackDeck(DeckPadSettings settings) {
    settings.connType = CONN_NETWORK;
    m_deck = std::make_unique<DeckPad>(m_view, std::move(settings), m_folder.Path());
    m_host = AttachLoopback(m_deck->Link());
}

// Runs before m_deck is destroyed, so DeckPad goes away with its link already closed.
LoopbackDeck::~LoopbackDeck() { DetachLoopback(m_deck->Link()); }

void LoopbackDeck::Deliver(const Bytes& bytes) {
    ASSERT_TRUE(m_host.Send(bytes));
    const int fd = m_deck->Link().socket;
    // Bytes sent over loopback are in the peer's buffer when send returns; pump until all are taken.
    ASSERT_TRUE(WaitUntil([&] {
        m_deck->PumpPackets();
        return Unread(fd) == 0;
    }));
}

std::vector<Bytes> LoopbackDeck::Sent() { return SentOn(m_deck->Link(), m_host); }

Bytes ImagePayload(unsigned slide, int width, int height, int bitCount, uint32_t compression,
                   size_t paletteEntries, const Bytes& pixels) {
    Bytes out = Word(slide);
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(BYTE(v >> (8 * i)));
    };
    // The header's own size: 4 + 4 + 4 + 2 + 2 + 4 + 5 * 4 = 40 bytes.
    put32(40);
    put32(uint32_t(width));
    put32(uint32_t(height));
    out.push_back(1), out.push_back(0);
    out.push_back(BYTE(bitCount)), out.push_back(0);
    put32(compression);
    for (int i = 0; i < 5; ++i) put32(0);
    for (size_t i = 0; i < paletteEntries; ++i) {
        // Greys from white down to black: four entries give 255, 170, 85, 0. The max avoids a
        // division by zero for a single entry, which is white.
        const BYTE level = BYTE(255 - 255 * i / std::max<size_t>(paletteEntries - 1, 1));
        out.insert(out.end(), {level, level, level, 0});
    }
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

// Low byte first, and bits above 16 are dropped: 300 becomes 2C 01.
Bytes Word(unsigned value) { return {BYTE(value), BYTE(value >> 8)}; }

Bytes Packet(BYTE command, const Bytes& payload) { return MakePacketBytes(command, payload); }
