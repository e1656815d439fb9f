// What a connect packet asks: the plugin, the user's name and the flow-control flag.
#pragma once

#include <optional>
#include <string>

#include "packet.h"
#include "runtime.h"

struct ConnectRequest {
    std::string plugin;       // empty: detach
    std::string userName;     // empty: keep the name the user has
    std::optional<BYTE> flag; // the byte after the user name, when the payload holds one

    // Parses the payload as far as the header says, in the short form or the extended one.
    static ConnectRequest Parse(const BYTE* packet);
};
