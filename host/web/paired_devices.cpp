#include "paired_devices.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>

#include "registry_key.h"

namespace {
constexpr size_t kCookieBytes = 32;
constexpr size_t kNameChars = 64;

std::string Hex(const unsigned char* bytes, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

bool IsDeviceId(std::string_view name) {
    return name.size() == 64 && name.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Stored as "<seconds> <name>".
std::optional<PairedDevice> Parse(const std::string& id, const std::string& value) {
    size_t space = value.find(' ');
    if (space == std::string::npos || space == 0) return std::nullopt;
    PairedDevice device{id, value.substr(space + 1), 0};
    for (size_t i = 0; i < space; ++i) {
        if (value[i] < '0' || value[i] > '9') return std::nullopt;
        device.pairedAt = device.pairedAt * 10 + (value[i] - '0');
    }
    return device;
}
}  // namespace

CPairedDevices::CPairedDevices(std::string key) : m_key(std::move(key)) {}

std::string CPairedDevices::HashCookie(std::string_view cookie) {
    unsigned char digest[32];
    if (EVP_Digest(cookie.data(), cookie.size(), digest, nullptr, EVP_sha256(), nullptr) != 1) return {};
    return Hex(digest, sizeof digest);
}

std::optional<std::string> CPairedDevices::Pair(const std::string& name, int64_t now) {
    unsigned char random[kCookieBytes];
    if (RAND_bytes(random, sizeof random) != 1) return std::nullopt;
    const std::string cookie = Hex(random, sizeof random);
    RegistryKey key;
    if (!key.Open(HKEY_CURRENT_USER, m_key)) return std::nullopt;
    std::string shown = name.substr(0, kNameChars);
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
    key.SetString(HashCookie(cookie), std::to_string(now) + " " + shown);
    if (key.Status() != RegistryKey::OP_OK) return std::nullopt;
    return cookie;
}

std::optional<PairedDevice> CPairedDevices::FindByCookie(std::string_view cookie) const {
    if (cookie.empty()) return std::nullopt;
    const std::string id = HashCookie(cookie);
    RegistryKey key;
    if (!key.Open(HKEY_CURRENT_USER, m_key)) return std::nullopt;
    std::optional<std::string> value = key.GetString(id);
    if (!value || key.Status() != RegistryKey::OP_OK) return std::nullopt;
    return Parse(id, *value);
}

std::vector<PairedDevice> CPairedDevices::List() const {
    std::vector<PairedDevice> devices;
    RegistryKey key;
    if (!key.Open(HKEY_CURRENT_USER, m_key)) return devices;
    const DWORD count = key.CountValues();
    for (DWORD i = 0; i < count; ++i) {
        char name[128];
        if (key.EnumValueName(i, name, sizeof name) != ERROR_SUCCESS || !IsDeviceId(name)) continue;
        std::optional<std::string> value = key.GetString(name);
        if (!value || key.Status() != RegistryKey::OP_OK) continue;
        if (auto device = Parse(name, *value)) devices.push_back(*device);
    }
    return devices;
}

bool CPairedDevices::Revoke(const std::string& id) {
    if (!IsDeviceId(id)) return false;
    RegistryKey key;
    return key.Open(HKEY_CURRENT_USER, m_key) && key.DeleteValue(id) == ERROR_SUCCESS;
}

std::string_view CookieValue(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        size_t end = header.find(';');
        std::string_view pair = header.substr(0, end);
        header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
        while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=')
            return pair.substr(name.size() + 1);
    }
    return {};
}
