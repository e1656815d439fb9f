// The connect handshake: connect and disconnect packets with the device's name, the link commands
// the library answers itself, and reconnection until the host accepts.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device_name.h"
#include "link_internal.h"
#include "message_beep.h"
#include "packet.h"
#include "registry.h"

using namespace link_internal;

namespace {

constexpr DWORD kConnectRetryMs = 2000;
// The device name is read as 35 UTF-16 units.
constexpr DWORD kNameBufferBytes = 70;
constexpr DWORD kNameBufferUnits = kNameBufferBytes / 2;
constexpr size_t kShownPluginNameMax = 30;
// The host looks for plugins with its platform's suffix, so that is the file the user must place.
constexpr const char* kPluginSuffix = ".so";

// The device's name as bytes, one per UTF-16 unit (its low 8 bits), with the stored terminator
// when there is one; empty when the name cannot be read.
std::vector<BYTE> ReadUserName() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Ident", &key) != ERROR_SUCCESS) {
        // A device always has a name; on a first run here it gets the machine's.
        if (!SeedDeviceName() || RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Ident", &key) != ERROR_SUCCESS) {
            MessageBoxA(nullptr, "Can't Open Registry!", "Error", MB_OK);
            return {};
        }
    }
    BYTE data[kNameBufferBytes];
    DWORD size = sizeof data;
    DWORD type = REG_NONE;
    LONG result = RegQueryValueExA(key, "Name", &type, data, &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) return {};
    std::vector<BYTE> name;
    if (type == REG_SZ) {
        // Stored as 8-bit text: each character is one unit, the terminator counted.
        if (size > kNameBufferUnits) return {};
        name.assign(data, data + size);
    } else {
        for (DWORD unit = 0; unit < size / 2; ++unit) name.push_back(data[2 * unit]);
    }
    return name;
}

}  // namespace

BOOL LinkSendConnect(LinkContext* link, const char* pluginName) {
    const size_t n = pluginName ? std::strlen(pluginName) : 0;
    const std::vector<BYTE> user = ReadUserName();
    const size_t length = n + user.size() + 3;
    std::vector<BYTE> packet;
    packet.reserve(PACKET_HEADER_SIZE + length);
    packet.push_back(LINK_CONNECT);
    packet.push_back(BYTE(length & 0xFF));
    packet.push_back(BYTE(length >> 8));
    packet.insert(packet.end(), pluginName, pluginName + n);
    packet.push_back(0);
    packet.insert(packet.end(), user.begin(), user.end());
    packet.push_back(0);
    packet.push_back(link->connType == CONN_INFRARED ? 0 : 1);
    // The one packet that goes out before the host has accepted the link.
    link->connected = TRUE;
    BOOL sent = LinkSendRaw(link, packet.data(), int(packet.size()));
    link->connected = FALSE;
    link->retryAt = Now(link) + kConnectRetryMs;
    return sent;
}

namespace link_internal {

void OnAccepted(LinkContext* link) {
    const BOOL wasConnected = link->connected;
    link->connected = TRUE;
    MessageBeep(MB_OK);
    if (link->connType == CONN_NETWORK) {
        int on = 1;
        if (::setsockopt(link->socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
            MessageBoxA(nullptr, "Error with setsockopt", "Error", MB_OK);
            CloseTransport(link);
            return;
        }
    }
    // The client's on-connect sequence goes out on every new connection: a host that lost the
    // link has lost what the client told it.
    // A copy runs, so a callback that sets another (or opens the link again) does not destroy itself.
    if (!wasConnected && link->onConnected) {
        const ConnectedCallback onConnected = link->onConnected;
        onConnected(link);
    }
}

void OnNoPlugin(LinkContext* link) {
    // Asked again every two seconds; one message is enough until the client opens again.
    if (link->noPluginShown) return;
    link->noPluginShown = TRUE;
    std::string name = link->pluginName ? link->pluginName : "";
    if (name.size() > kShownPluginNameMax) name.resize(kShownPluginNameMax);
    std::string text = name + kPluginSuffix +
                       " was not found on the host computer.  Please place this file in the TavolinPC directory";
    MessageBoxA(nullptr, text.c_str(), "Plugin not Found", MB_ICONSTOP | MB_OK);
}

void CheckReconnect(LinkContext* link) {
    if (link->connected || !link->pluginName) return;
    if (link->connType == CONN_NETWORK && link->pendingSocket >= 0) {
        if (ContinueReconnect(link)) LinkSendConnect(link, link->pluginName);
        return;
    }
    if (Now(link) < link->retryAt) return;
    if (link->connType == CONN_NETWORK) {
        // Rebuilt from scratch, as the client's open does, but the message shown stays shown and
        // the client's on-connect callback stays set. The connect is not waited for: this runs
        // inside header reads that must not stall the window.
        LinkClose(link);
        if (StartReconnect(link)) LinkSendConnect(link, link->pluginName);
        return;
    }
    // The port stays open: a cable's connect simply goes out again.
    LinkSendConnect(link, link->pluginName);
}

}  // namespace link_internal
