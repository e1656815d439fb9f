// Synthetic mouse and keyboard input under the names the system's programs call it by, behind a
// backend that is passed in: XTest on an X display, the desktop's portal on Wayland, nothing
// without either, a recorder in tests.
#pragma once

#include <cstdint>
#include <memory>

#include "desktop_api.h"
#include "runtime.h"

// ---- mouse_event flags ----
constexpr DWORD MOUSEEVENTF_MOVE = 0x0001;
constexpr DWORD MOUSEEVENTF_LEFTDOWN = 0x0002;
constexpr DWORD MOUSEEVENTF_LEFTUP = 0x0004;
constexpr DWORD MOUSEEVENTF_RIGHTDOWN = 0x0008;
constexpr DWORD MOUSEEVENTF_RIGHTUP = 0x0010;
constexpr DWORD MOUSEEVENTF_MIDDLEDOWN = 0x0020;
constexpr DWORD MOUSEEVENTF_MIDDLEUP = 0x0040;
// With MOVE: dx and dy are 0..65535 across the primary screen instead of a relative move.
constexpr DWORD MOUSEEVENTF_ABSOLUTE = 0x8000;

// ---- keybd_event flags ----
constexpr DWORD KEYEVENTF_KEYUP = 0x0002;

// ---- virtual-key codes; letters and digits are their upper-case ASCII codes ----
constexpr BYTE VK_CANCEL = 0x03;  // Break
constexpr BYTE VK_BACK = 0x08;
constexpr BYTE VK_TAB = 0x09;
constexpr BYTE VK_RETURN = 0x0D;
constexpr BYTE VK_SHIFT = 0x10;
constexpr BYTE VK_CONTROL = 0x11;
constexpr BYTE VK_MENU = 0x12;  // Alt
constexpr BYTE VK_PAUSE = 0x13;
constexpr BYTE VK_CAPITAL = 0x14;  // Caps Lock
constexpr BYTE VK_ESCAPE = 0x1B;
constexpr BYTE VK_SPACE = 0x20;
constexpr BYTE VK_PRIOR = 0x21;  // Page Up
constexpr BYTE VK_NEXT = 0x22;   // Page Down
constexpr BYTE VK_END = 0x23;
constexpr BYTE VK_HOME = 0x24;
constexpr BYTE VK_LEFT = 0x25;
constexpr BYTE VK_UP = 0x26;
constexpr BYTE VK_RIGHT = 0x27;
constexpr BYTE VK_DOWN = 0x28;
constexpr BYTE VK_SNAPSHOT = 0x2C;  // Print Screen
constexpr BYTE VK_INSERT = 0x2D;
constexpr BYTE VK_DELETE = 0x2E;
constexpr BYTE VK_F1 = 0x70;
constexpr BYTE VK_F12 = 0x7B;

// VkKeyScanA's high byte: the Shift state the character needs. Ctrl (0x200) and Alt (0x400)
// may be set as well.
constexpr int16_t VKSCAN_SHIFT = 0x100;

// One backend serves the one thread that calls it.
class TAVOLIN_DESKTOP_API InputBackend {
public:
    // Out of line, so that the class's virtual table and type live in this library alone.
    virtual ~InputBackend();
    // A relative move (dx, dy signed), or with MOUSEEVENTF_ABSOLUTE a move to normalised
    // coordinates; then the button flags, each in the order of their values.
    virtual void mouse_event(DWORD flags, int32_t dx, int32_t dy, DWORD data, uintptr_t extra) = 0;
    virtual void keybd_event(BYTE vk, BYTE scan, DWORD flags, uintptr_t extra) = 0;
    // Low byte: the virtual key that types `ch` (a Windows-1252 byte); high byte: its shift
    // state; -1 when no key types it. The answer is meant for keybd_event calls that follow
    // it on the same backend: a backend may answer a key of its own for the character just
    // asked about.
    virtual int16_t VkKeyScanA(char ch) = 0;
};

// The backend for a plugin on this desktop: the RemoteDesktop portal in a Wayland session; XTest
// on the display named by DISPLAY otherwise; without one, a backend that drops everything and
// says so once on the debug output.
TAVOLIN_DESKTOP_API std::unique_ptr<InputBackend> CreateDesktopInput();
