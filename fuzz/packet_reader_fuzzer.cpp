// The host's packet reader on bytes as a handheld or a network plugin sends them. The first input
// byte picks the framing: even for a handheld (0x08 escape, HotSync wake-ups, the dispatcher's
// own answers), odd for a network plugin (a user id byte after the header). The links log their
// traffic, so the log rows are built from every packet and every piece of noise as well.
#include <cstdlib>
#include <memory>

#include "fuzz_support.h"
#include "test_link.h"

namespace {

// A link whose plugin-side framing can be read directly.
class FuzzLink : public TestLink {
public:
    explicit FuzzLink(LogSettings log) : TestLink(nullptr, nullptr, std::move(log)) {}
    BYTE* ReadPluginPacket(DWORD& userId) { return ReadFramedPacket(false, true, userId); }
};

// Whatever the host writes is whole packets, back to back.
void CheckWhole(const TestLink& link) {
    const Bytes written = link.Written();
    size_t total = 0;
    for (const Bytes& packet : SplitPackets(written)) total += packet.size();
    if (total != written.size()) std::abort();
}

void ReadAsHandheld(FuzzLink& link, FuzzLink& plugin) {
    while (size_t before = link.Pending()) {
        link.ProcessIncoming();
        // A reader that takes nothing from a link with bytes waiting would spin on it for ever.
        if (link.Pending() >= before) std::abort();
    }
    CheckWhole(link);
    CheckWhole(plugin);
}

void ReadAsPlugin(FuzzLink& link, FuzzLink& user) {
    while (size_t before = link.Pending()) {
        DWORD userId = NO_USER_ID;
        BYTE* packet = link.ReadPluginPacket(userId);
        const size_t taken = before - link.Pending();
        if (taken == 0) std::abort();
        if (!packet) continue;
        // The header, the id byte and the payload came off the link, after at most one escape byte.
        const size_t framed = PacketTotalSize(packet) + 1;
        if (userId > 255 || taken < framed || taken > framed + 1) std::abort();
        user.WritePacket(packet, userId);
        PacketFree(packet);
    }
    CheckWhole(user);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const LogSettings log{true, FuzzScratchDirectory()};
    auto link = std::make_shared<FuzzLink>(log);
    auto peer = std::make_shared<FuzzLink>(LogSettings{});
    link->SetPeer(peer);
    if (!link->Open()) std::abort();
    link->Feed(Bytes(data + 1, data + size));
    if (data[0] % 2 == 0) {
        ReadAsHandheld(*link, *peer);
    } else {
        ReadAsPlugin(*link, *peer);
    }
    return 0;
}
