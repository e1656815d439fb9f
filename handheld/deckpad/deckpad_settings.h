// DeckPad's settings under HKEY_CURRENT_USER\Software\Tavolin\DeckPad: read once at start,
// written once at close. A value that is missing, of the wrong size or out of range keeps its default.
#pragma once

#include <string>

constexpr const char* kDeckPadSettingsKey = "Software\\Tavolin\\DeckPad";
constexpr int kHostnameMax = 19;  // characters, a zero byte after them
constexpr int kFontSizeMin = 1;
constexpr int kFontSizeMax = 72;

// Image formats, as DeckServe's depth codes.
constexpr int kDisplayGray2 = 1;
constexpr int kDisplayColour4 = 2;
constexpr int kDisplayColour8 = 3;
constexpr int kSizeSmall = 0;
constexpr int kSizeLarge = 1;

struct DeckPadSettings {
    int relativeMouse = 1;
    int connType = 0;
    int displayImage = 1;
    int displayText = 1;
    int displayNotes = 1;
    int slideDisplayMode = kDisplayGray2;
    int slideSize = kSizeSmall;
    int fontSize = 10;
    int currentView = 0;
    int thumbnailHeight = 193;
    int notesHeight = 100;
    int menuBandWidth = 0;
    int buttonBandWidth = 200;
    std::string hostname;

    friend bool operator==(const DeckPadSettings&, const DeckPadSettings&) = default;
};

DeckPadSettings LoadSettings();
// False when the key cannot be created (nothing is saved).
bool SaveSettings(const DeckPadSettings& settings);

// The picture size a slide size asks for.
struct SlidePixels {
    int width, height;
};
SlidePixels SlideSizePixels(int slideSize);
