#include "web_access.h"

#include <algorithm>
#include <cctype>

bool IsOwnOrigin(std::string_view origin, std::string_view host) {
    constexpr std::string_view scheme = "https://";
    if (host.empty() || origin.size() != scheme.size() + host.size() || origin.substr(0, scheme.size()) != scheme)
        return false;
    return std::equal(host.begin(), host.end(), origin.begin() + scheme.size(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

WebVerdict CheckWebRequest(const WebRequestFacts& request, const CPairedDevices& devices,
                           std::optional<PairedDevice>* device) {
    if (!request.origin.empty() || request.originRequired) {
        if (!IsOwnOrigin(request.origin, request.host)) return WebVerdict::ForeignOrigin;
    }
    std::optional<PairedDevice> found = devices.FindByCookie(CookieValue(request.cookieHeader, DEVICE_COOKIE_NAME));
    if (!found) return WebVerdict::NotPaired;
    if (device) *device = std::move(found);
    return WebVerdict::Allowed;
}
