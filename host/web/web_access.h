// Who may use the web link: a paired phone's cookie on every request, and the host's own pages as
// the origin of anything a browser sends from a page.
#pragma once

#include <optional>
#include <string_view>

#include "paired_devices.h"

enum class WebVerdict { Allowed, NotPaired, ForeignOrigin };

struct WebRequestFacts {
    std::string_view host;    // the Host header, as the browser reached the host
    std::string_view origin;  // the Origin header, empty when none came
    std::string_view cookieHeader;
    // A WebSocket upgrade always comes with its page's origin; a page's own load need not.
    bool originRequired = false;
};

// The verdict, and in `device` the paired device the request comes from when it is allowed.
WebVerdict CheckWebRequest(const WebRequestFacts& request, const CPairedDevices& devices,
                           std::optional<PairedDevice>* device = nullptr);

// Whether `origin` is https://<host>, as a page served by this host at `host` has it.
bool IsOwnOrigin(std::string_view origin, std::string_view host);
