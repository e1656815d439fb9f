// The PC's ANSI code page (Windows-1252) and its named keys as X keysyms, which XTest and the
// desktop portal both take.
#pragma once

#include "desktop_api.h"
#include "runtime.h"

// The keysym that types this character, or 0 (NoSymbol) for a byte the code page leaves
// undefined or a control character.
TAVOLIN_DESKTOP_API unsigned long AnsiToKeysym(BYTE ch);

// The named key VkKeyScanA gives for a control character that has one (Backspace, Tab, Return
// for CR and LF, Escape), or 0.
BYTE ControlCharacterKey(BYTE ch);

// VkKeyScanA's answer for "the keysym named by the latest VkKeyScanA call": a code that Windows
// leaves unassigned, so no caller means anything else by it.
constexpr BYTE VK_LAST_SCANNED = 0x0E;
// The keysym of a named key (Return, F1, Shift, a letter's key), or 0 for a virtual key this
// layer does not type.
unsigned long VkToKeysym(BYTE vk);
