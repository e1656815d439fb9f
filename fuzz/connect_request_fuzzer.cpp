// The connect payload, on packets as the host's reader takes them off a handheld's link: short
// and extended headers, the 0x08 escape and all. Each connect packet is parsed as the main frame
// parses it; whatever the request holds must have come from inside the packet.
#include <cstdlib>
#include <cstring>

#include "connect_request.h"
#include "test_link.h"

namespace {

void CheckRequest(const BYTE* packet) {
    const ConnectRequest request = ConnectRequest::Parse(packet);
    // Names end at their NUL, so neither holds one.
    if (request.plugin.find('\0') != std::string::npos || request.userName.find('\0') != std::string::npos)
        std::abort();
    // The plugin name, its NUL, the user name, its NUL and the flag, all within the bytes after the
    // command and the 16-bit length.
    size_t used = request.plugin.size();
    if (!request.userName.empty() || request.flag) used += 1 + request.userName.size();
    if (request.flag) used += 2;
    if (used > PacketTotalSize(packet) - PACKET_HEADER_SIZE) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto link = TestLink::Create();
    link->Feed(Bytes(data, data + size));
    while (link->Pending() > 0) {
        DWORD userId = NO_USER_ID;
        BYTE* packet = link->ReadPacket(userId);
        if (packet && PacketCommand(packet) == LINK_CONNECT) CheckRequest(packet);
        PacketFree(packet);
    }
    return 0;
}
