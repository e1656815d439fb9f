#include "deskwand_settings.h"

#include <arpa/inet.h>

#include <cstring>

#include "registry.h"

const DeskWandPlugin kDeskWandPlugins[DESKWAND_PLUGINS] = {
    {"WandServe", 40008, "DeskWandHelp.htm#deskwand"},
    {"scribble", 40009, "DeskWandHelp.htm#scribble"},
    {"Swarmpoint", 40010, "DeskWandHelp.htm#swarmpoint"},
};

namespace {

constexpr const char* kKey = "Software\\Tavolin\\DeskWand";
// The edit box gives at most this many characters.
constexpr size_t kHostTextMax = DESKWAND_HOSTNAME_BYTES - 1;
constexpr const char* kNotAnAddress = "The Hostname must be an IPv4 address such as 192.168.0.2.";

// A 4-byte little-endian value in 0..`last`; anything else counts as missing. An index past the
// plugin table, or a transport that does not exist, would be used as it stands otherwise.
bool ReadIndex(HKEY key, const char* name, int last, int* value) {
    BYTE data[4];
    DWORD size = sizeof data;
    DWORD type = REG_NONE;
    if (RegQueryValueExA(key, name, &type, data, &size) != ERROR_SUCCESS) return false;
    if ((type != REG_BINARY && type != REG_DWORD) || size != sizeof data) return false;
    const int32_t read = int32_t(uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                                 uint32_t(data[3]) << 24);
    if (read < 0 || read > last) return false;
    *value = read;
    return true;
}

void WriteIndex(HKEY key, const char* name, int value) {
    const uint32_t v = uint32_t(value);
    const BYTE data[4] = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
    RegSetValueExA(key, name, REG_BINARY, data, sizeof data);
}

}  // namespace

void LoadDeskWandSettings(DeskWandSettings* settings) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, &key) != ERROR_SUCCESS) return;
    ReadIndex(key, "Plugin", DESKWAND_PLUGINS - 1, &settings->plugin);
    ReadIndex(key, "ConnType", CONN_NETWORK, &settings->connType);
    char host[DESKWAND_HOSTNAME_BYTES];
    DWORD size = sizeof host;
    DWORD type = REG_NONE;
    // Longer than the buffer: the registry says so and the value counts as missing.
    if (RegQueryValueExA(key, "Hostname", &type, reinterpret_cast<BYTE*>(host), &size) == ERROR_SUCCESS &&
        type == REG_SZ) {
        const size_t length = strnlen(host, size);
        std::memcpy(settings->hostname, host, length);
        settings->hostname[length] = 0;
    }
    RegCloseKey(key);
}

void SaveDeskWandSettings(const DeskWandSettings& settings) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kKey, &key, nullptr) != ERROR_SUCCESS) return;
    WriteIndex(key, "Plugin", settings.plugin);
    WriteIndex(key, "ConnType", settings.connType);
    RegSetValueExA(key, "Hostname", REG_SZ, reinterpret_cast<const BYTE*>(settings.hostname),
                   DWORD(std::strlen(settings.hostname) + 1));
    RegCloseKey(key);
}

std::optional<std::string> ApplyDeskWandOptions(int connType, const std::u16string& hostText,
                                                DeskWandSettings* settings) {
    if (connType < CONN_SERIAL || connType > CONN_NETWORK) return "Choose how to connect.";
    if (connType != CONN_NETWORK) {
        settings->connType = connType;
        return std::nullopt;
    }
    std::u16string text = hostText.substr(0, kHostTextMax);
    const size_t first = text.find_first_not_of(u" \t");
    const size_t last = text.find_last_not_of(u" \t");
    text = first == std::u16string::npos ? u"" : text.substr(first, last - first + 1);
    if (text.empty()) return "A Hostname must be entered.";
    // The link connects to a dotted IPv4 address only: a name would never connect and the link
    // would retry in silence.
    std::string host;
    for (char16_t unit : text) {
        if (unit > 0x7E) return kNotAnAddress;
        host.push_back(char(unit));
    }
    in_addr address;
    if (inet_pton(AF_INET, host.c_str(), &address) != 1) return kNotAnAddress;
    settings->connType = connType;
    std::memcpy(settings->hostname, host.c_str(), host.size() + 1);
    return std::nullopt;
}
