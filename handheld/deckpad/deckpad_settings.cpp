#include "deckpad_settings.h"

#include <cstring>

#include "registry.h"

namespace {

// A value of the key and the field it fills, taken only when it lies in [low, high].
struct RangedValue {
    const char* name;
    int DeckPadSettings::*field;
    int low, high;
};

// Stored as one byte each, in the order they are read and written.
constexpr RangedValue kByteValues[] = {
    {"RelativeMouse", &DeckPadSettings::relativeMouse, 0, 1},
    {"ConnType", &DeckPadSettings::connType, 0, 2},
    {"DisplayImage", &DeckPadSettings::displayImage, 0, 1},
    {"DisplayText", &DeckPadSettings::displayText, 0, 1},
    {"DisplayNotes", &DeckPadSettings::displayNotes, 0, 1},
    {"SlideDisplayMode", &DeckPadSettings::slideDisplayMode, kDisplayGray2, kDisplayColour8},
    {"SlideSize", &DeckPadSettings::slideSize, kSizeSmall, kSizeLarge},
    {"FontSize", &DeckPadSettings::fontSize, kFontSizeMin, kFontSizeMax},
    {"CurrentView", &DeckPadSettings::currentView, 0, 1},
};

// Stored as 32-bit numbers. Heights past a screen's size would leave one band nothing; widths
// are only carried along.
constexpr RangedValue kNumberValues[] = {
    {"ThumbnailHeight", &DeckPadSettings::thumbnailHeight, 0, 4096},
    {"NotesHeight", &DeckPadSettings::notesHeight, 0, 4096},
    {"MenuBandWidth", &DeckPadSettings::menuBandWidth, 0, 4096},
    {"ButtonBandWidth", &DeckPadSettings::buttonBandWidth, 0, 4096},
};

}  // namespace

DeckPadSettings LoadSettings() {
    DeckPadSettings settings;
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kDeckPadSettingsKey, &key) != ERROR_SUCCESS) return settings;
    for (const RangedValue& value : kByteValues) {
        BYTE data = 0;
        DWORD size = 1, type = REG_NONE;
        if (RegQueryValueExA(key, value.name, &type, &data, &size) != ERROR_SUCCESS || size != 1) continue;
        if (data >= value.low && data <= value.high) settings.*value.field = data;
    }
    for (const RangedValue& value : kNumberValues) {
        BYTE data[4];
        DWORD size = sizeof data, type = REG_NONE;
        if (RegQueryValueExA(key, value.name, &type, data, &size) != ERROR_SUCCESS || size != 4) continue;
        const int32_t number = int32_t(uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                                       uint32_t(data[3]) << 24);
        if (number >= value.low && number <= value.high) settings.*value.field = number;
    }
    char host[kHostnameMax + 1];
    DWORD size = sizeof host, type = REG_NONE;
    if (RegQueryValueExA(key, "Hostname", &type, reinterpret_cast<BYTE*>(host), &size) == ERROR_SUCCESS &&
        size >= 1 && size <= sizeof host)
        settings.hostname.assign(host, strnlen(host, size));
    RegCloseKey(key);
    return settings;
}

bool SaveSettings(const DeckPadSettings& settings) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kDeckPadSettingsKey, &key, nullptr) != ERROR_SUCCESS) return false;
    for (const RangedValue& value : kByteValues) {
        const BYTE data = BYTE(settings.*value.field);
        RegSetValueExA(key, value.name, REG_BINARY, &data, 1);
    }
    for (const RangedValue& value : kNumberValues) {
        const DWORD data = DWORD(settings.*value.field);
        RegSetValueExA(key, value.name, REG_DWORD, reinterpret_cast<const BYTE*>(&data), 4);
    }
    std::string host = settings.hostname.substr(0, kHostnameMax);
    RegSetValueExA(key, "Hostname", REG_SZ, reinterpret_cast<const BYTE*>(host.c_str()), DWORD(host.size() + 1));
    RegCloseKey(key);
    return true;
}

// Anything other than kSizeLarge gets the small picture; both sizes are 4:3.
SlidePixels SlideSizePixels(int slideSize) {
    return slideSize == kSizeLarge ? SlidePixels{500, 375} : SlidePixels{228, 171};
}
