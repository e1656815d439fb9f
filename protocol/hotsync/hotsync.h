// What the host and a HotSync Manager agree on: the manager's settings keys and window class,
// the notifier values it calls, the entry point and events of a notifier library, the bytes of a
// HotSync wake-up on the line, and the host's main frame and the messages it takes from them.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

// Under HKEY_CURRENT_USER.
inline constexpr char HOTSYNC_MANAGER_KEY[] = "Software\\U.S. Robotics\\Pilot Desktop\\HotSync Manager";
inline constexpr char HOTSYNC_CORE_KEY[] = "Software\\U.S. Robotics\\Pilot Desktop\\Core";
inline constexpr char HOTSYNC_MANAGER_CLASS[] = "KittyHawk";
inline constexpr char HOTSYNC_NOTIFIER_PREFIX[] = "Notifier";

// A notifier library exports `void HotSyncNotify(int event)`; the manager calls it at each step
// of a session, on the thread that serves the port.
inline constexpr char HOTSYNC_NOTIFY_ENTRY[] = "HotSyncNotify";
typedef void (*HOTSYNCNOTIFYPROC)(int event);
constexpr int HSN_SESSION_BEGIN = 1;
constexpr int HSN_SESSION_END = 2;

// The number of a value named "Notifier<N>": N written only in decimal digits, else none, so a
// name like "Notifier" or "NotifierX" never counts as entry 0.
inline std::optional<unsigned> NotifierNumber(std::string_view name) {
    const std::string_view prefix = HOTSYNC_NOTIFIER_PREFIX;
    if (name.substr(0, prefix.size()) != prefix) return std::nullopt;
    std::string_view digits = name.substr(prefix.size());
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    unsigned number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + unsigned(c - '0');
    }
    return number;
}

// The host's main frame, which a notifier (and a second host) finds by its title.
constexpr const char* MAIN_FRAME_TITLE = "TavolinPC Main Frame";
// Posted to the main frame by the host's notifier library, from the manager's process: the
// manager's session is over.
constexpr unsigned WM_HOST_HOTSYNC_DONE = 5367;

// ---- the three header bytes that a HotSync attempt puts on the line ----
constexpr bool IsHotSyncByte(uint8_t b) { return b == 0x00 || b == 0xE0; }
constexpr bool IsHotSyncHeader(const uint8_t header[3]) {
    return IsHotSyncByte(header[0]) && IsHotSyncByte(header[1]) && IsHotSyncByte(header[2]);
}
