/*
 * Splits a connect payload at its NUL bytes and returns early where the payload ends, so absent
 * parts stay empty.
 */
#include "connect_request.h"

#include <cstring>

ConnectRequest ConnectRequest::Parse(const BYTE* packet) {
    ConnectRequest request;
    const char* payload = reinterpret_cast<const char*>(PacketPayload(packet));
    const size_t length = PacketPayloadLength(packet);
    size_t at = strnlen(payload, length);
    request.plugin.assign(payload, at);
    if (at >= length) return request;
    ++at;  // the NUL after the plugin name
    size_t nameLength = strnlen(payload + at, length - at);
    request.userName.assign(payload + at, nameLength);
    at += nameLength;
    if (at >= length) return request;
    ++at;  // the NUL after the user name
    // The payload "A\0Bo\0\0" has length 6: at is 5 here, so flag becomes 0.
    if (at < length) request.flag = BYTE(payload[at]);
    return request;
}
