// What the plugin fuzz targets share: the host's users as a plugin sees them, the check that the
// plugin's packets go only to users who are there, and the input read as a script.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "plugin_api.h"

// Four users, each there or not. `names` must outlive the roster.
struct Roster {
    explicit Roster(const std::array<std::string, 4>& names);
    int IndexOf(const UserRecord* user) const;

    std::array<UserRecord, 4> users;
    std::array<bool, 4> joined{};
};

// Takes the plugin's packets to users off this thread's queue and frees them after `check` has
// seen each; a message the plugin posted to its own thread goes to `own`, which says whether it
// was one. Any other message, or a packet to a user who is not there, aborts.
void CheckReplies(const Roster& roster, const std::function<void(const BYTE* packet)>& check,
                  const std::function<bool(const MSG& message)>& own = {});

// Reads the input as a script, one step at a time; past its end every byte is 0.
struct Script {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    bool Done() const { return at >= size; }
    BYTE Next() { return at < size ? data[at++] : 0; }
};
