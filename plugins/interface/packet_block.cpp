#include "packet_block.h"

#include <cstring>

namespace {
// Blocks still queued for a thread that has ended are freed by the runtime.
const bool g_blockMessagesRegistered = [] {
    RegisterBlockMessage(PM_PACKET_FROM_USER);
    RegisterBlockMessage(PM_PACKET_TO_USER);
    return true;
}();
}  // namespace

BYTE* PacketAlloc(BYTE command, uint32_t payloadLength) {
    (void)g_blockMessagesRegistered;
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, PacketHeaderSizeFor(payloadLength) + size_t(payloadLength));
    if (!block) return nullptr;
    auto* packet = static_cast<BYTE*>(GlobalLock(block));
    WritePacketHeader(packet, command, payloadLength);
    return packet;
}

BYTE* PacketMake(BYTE command, const void* payload, uint32_t payloadLength) {
    BYTE* packet = PacketAlloc(command, payloadLength);
    if (packet && payloadLength) std::memcpy(PacketPayload(packet), payload, payloadLength);
    return packet;
}

BYTE* PacketCopy(const BYTE* packet) {
    size_t size = PacketTotalSize(packet);
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, size);
    if (!block) return nullptr;
    auto* copy = static_cast<BYTE*>(GlobalLock(block));
    std::memcpy(copy, packet, size);
    return copy;
}

void PacketFree(BYTE* packet) {
    if (packet) GlobalFree(GlobalHandle(packet));
}

BOOL PostPacket(DWORD threadId, UINT message, WPARAM wParam, BYTE* packet) {
    (void)g_blockMessagesRegistered;
    BOOL posted = PostThreadMessage(threadId, message, wParam, reinterpret_cast<LPARAM>(packet));
    if (!posted) PacketFree(packet);
    return posted;
}
