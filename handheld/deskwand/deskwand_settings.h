// DeskWand's settings: which plugin serves it and how the handheld reaches the host, kept under
// HKEY_CURRENT_USER "Software\Tavolin\DeskWand".
#pragma once

#include <optional>
#include <string>

#include "handheld_link.h"

constexpr int DESKWAND_PLUGINS = 3;
// The host name holds up to 20 bytes with its terminator.
constexpr int DESKWAND_HOSTNAME_BYTES = 20;

struct DeskWandPlugin {
    const char* name;  // as the connect packet names it
    int menuId;
    const char* helpTopic;
};

// Indexed by the plugin setting.
extern const DeskWandPlugin kDeskWandPlugins[DESKWAND_PLUGINS];

struct DeskWandSettings {
    int plugin = 0;  // 0 WandServe, 1 scribble, 2 Swarmpoint
    int connType = CONN_SERIAL;
    char hostname[DESKWAND_HOSTNAME_BYTES + 1] = {};  // one more than stored, so it always ends
};

// Reads what is stored; a key or value that is missing, of the wrong size or out of range leaves
// the value as it was.
void LoadDeskWandSettings(DeskWandSettings* settings);
// Writes all three, creating the key; a key that cannot be made is ignored.
void SaveDeskWandSettings(const DeskWandSettings& settings);

// The Options dialog's OK: the choices as the dialog holds them (the host name as the edit box's
// UTF-16 text). With valid choices, returns nothing and writes them into `settings`; otherwise
// returns the message that keeps the dialog open and leaves `settings` alone.
std::optional<std::string> ApplyDeskWandOptions(int connType, const std::u16string& hostText,
                                                DeskWandSettings* settings);
