// DeskWand's command ids, window timer and key codes, as its window and menus know them.
#pragma once

// Menu bar 112.
constexpr int IDM_ABOUT = 40005;
constexpr int IDM_PLUGIN_DESKWAND = 40008;  // to IDM_PLUGIN_DESKWAND + 2, one per plugin
constexpr int IDM_PLUGIN_SWARMPOINT = 40010;
constexpr int IDM_OPTIONS = 40040;
constexpr int IDM_HELP = 40041;
constexpr int IDM_REFRESH = 40043;
// Colour pop-up (menu 118) and pen-shape pop-up (menu 121): one id per position 0..7.
constexpr int IDM_COLOUR_FIRST = 40011;
constexpr int IDM_SHAPE_FIRST = 40027;
constexpr int PEN_CHOICES = 8;

// Tool bar buttons.
constexpr int IDB_PEN_SHAPE = 103;
constexpr int IDB_REFRESH = 104;
constexpr int IDB_PEN_COLOUR = 105;

constexpr unsigned DESKWAND_PUMP_TIMER = 107;
constexpr unsigned DESKWAND_PUMP_MS = 500;

// Virtual-key codes the pad handles (the desktop layer has its own VK_ names for what it types).
namespace DeskWandKey {
constexpr int Return = 13;
constexpr int Shift = 16;
constexpr int Control = 17;
constexpr int Escape = 27;
constexpr int Left = 37;
constexpr int Up = 38;
constexpr int Right = 39;
constexpr int Down = 40;
// The handheld's action button pressed in (left button) and its second hardware button (right).
constexpr int ActionLeft = 0x86;
constexpr int ActionRight = 0x87;
}  // namespace DeskWandKey

// Packets only the scribble plugin knows.
constexpr unsigned char SCRIBBLE_PEN_COLOUR = 0x62;
constexpr unsigned char SCRIBBLE_PEN_SHAPE = 0x63;
constexpr unsigned char SCRIBBLE_REFRESH = 0x66;
