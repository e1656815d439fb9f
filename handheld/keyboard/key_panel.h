// The handheld's extra key buttons (Esc, Ins, Del, Home, End, PrtSc, Pause, F1-F12, PgUp, PgDn,
// Alt), the pointer and key senders both clients use, and the motion averager. The clients'
// windows only wire their buttons, pen and keys to these functions.
#pragma once

#include <array>
#include <cstdint>

#include "handheld_link.h"

struct KeyEntry {
    const void* window;  // the button, once the client has made it
    BYTE command;
    const char16_t* label;
    int width;
    int row;  // 1 lowest, 3 highest
    int x;
};

constexpr int KEY_PANEL_KEYS = 22;
constexpr int KEY_PAUSE_INDEX = 6;
constexpr int KEY_ALT_INDEX = 21;

// Builds the key table; says so if it does not hold every key.
void KeyPanelInit();
KeyEntry* KeyPanelTable();
int KeyPanelCount();
// Where the client made the button of entry `index`.
void KeyPanelSetButton(int index, const void* window);

// Sends the command of the key whose button is `window`; the command sent, or 0 for no key button.
// Pause sends Break unless Shift is held; Alt sends Alt up while Alt is latched.
int KeyPanelPress(LinkContext* link, const void* window, BOOL shiftHeld, BOOL altLatched);
// Ends a latched Alt: sends Alt up.
void KeyPanelReleaseAlt(LinkContext* link);
// A click on a key button as both clients handle it: the key's command, and Alt as a one-shot
// modifier (latched by Alt, released after the next key). The command sent, or 0.
int KeyPanelClick(LinkContext* link, const void* window, BOOL shiftHeld, BOOL* altLatched);
// After a typed character: a latched Alt is released.
void KeyPanelAfterCharacter(LinkContext* link, BOOL* altLatched);

// ---- senders ----
BOOL SendLeftDown(LinkContext* link);
BOOL SendLeftUp(LinkContext* link);
BOOL SendRightDown(LinkContext* link);
BOOL SendRightUp(LinkContext* link);
// The low 8 bits of each value.
BOOL SendTwoBytes(LinkContext* link, BYTE command, int first, int second);
// Two unsigned 16-bit values, little-endian.
BOOL SendTwoWords(LinkContext* link, BYTE command, unsigned first, unsigned second);
BOOL SendChar(LinkContext* link, int character);
BOOL SendCommand(LinkContext* link, BYTE command);

// ---- motion averager: the mean of the last four relative moves ----
struct MotionAverager {
    int32_t samples[4];
    int32_t sum;
    int32_t index;
};

void AveragerReset(MotionAverager* averager, int32_t value);
void AveragerPush(MotionAverager* averager, int32_t value);
int32_t AveragerMean(const MotionAverager* averager);
