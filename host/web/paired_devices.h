// The phones the user has paired, kept in the settings: for each, the SHA-256 of its cookie (never
// the cookie itself), its name and when it was paired.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The cookie a paired phone's browser sends with every request.
inline constexpr char DEVICE_COOKIE_NAME[] = "tavolin_device";

struct PairedDevice {
    std::string id;  // the cookie's hash in hex, which also names the settings value
    std::string name;
    int64_t pairedAt = 0;  // seconds since the epoch
};

class CPairedDevices {
public:
    // `key`: the settings key the devices are kept under.
    explicit CPairedDevices(std::string key);

    // Enters a device and gives its cookie, which is shown to the device once and kept nowhere.
    std::optional<std::string> Pair(const std::string& name, int64_t now);
    std::optional<PairedDevice> FindByCookie(std::string_view cookie) const;
    std::vector<PairedDevice> List() const;
    bool Revoke(const std::string& id);

    static std::string HashCookie(std::string_view cookie);

private:
    const std::string m_key;
};

// The value of cookie `name` in a Cookie request header, or an empty text.
std::string_view CookieValue(std::string_view header, std::string_view name);
