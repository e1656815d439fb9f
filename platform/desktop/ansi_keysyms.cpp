/*
 * Turns Windows characters and virtual keys into X keysyms by range checks, a table and switches,
 * and keeps no state between calls. PortalInput::VkKeyScanA asks ControlCharacterKey first and
 * hands the byte to AnsiToKeysym only when that returns 0. PortalInput::keybd_event gets the
 * keysyms of named keys from VkToKeysym. In all three functions 0 means no match.
 */
#include "ansi_keysyms.h"

#define XK_LATIN1
#define XK_LATIN2
#define XK_LATIN9
#define XK_CURRENCY
#define XK_PUBLISHING
#define XK_TECHNICAL
#include <X11/keysym.h>

#include "synthetic_input.h"

namespace {

// Characters with no keysym of their own use the Unicode keysym range.
constexpr unsigned long Unicode(unsigned long codePoint) { return 0x01000000ul | codePoint; }

// 0x80 to 0x9F; 0 where the code page defines no character.
constexpr unsigned long kHighControls[32] = {
    XK_EuroSign,          0,                    XK_singlelowquotemark, XK_function,
    XK_doublelowquotemark, XK_ellipsis,         XK_dagger,             XK_doubledagger,
    Unicode(0x02C6),      XK_permille,          XK_Scaron,             Unicode(0x2039),
    XK_OE,                0,                    XK_Zcaron,             0,
    0,                    XK_leftsinglequotemark, XK_rightsinglequotemark, XK_leftdoublequotemark,
    XK_rightdoublequotemark, Unicode(0x2022),   XK_endash,             XK_emdash,
    Unicode(0x02DC),      XK_trademark,         XK_scaron,             Unicode(0x203A),
    XK_oe,                0,                    XK_zcaron,             XK_Ydiaeresis,
};

}  // namespace

unsigned long AnsiToKeysym(BYTE ch) {
    // Latin-1 keysyms are the characters' own codes.
    if ((ch >= 0x20 && ch <= 0x7E) || ch >= 0xA0) return ch;
    // The offset from 0x80 is the table index: 0x85 gives entry 5, XK_ellipsis, while 0x81 gives
    // entry 1, which is 0.
    if (ch >= 0x80 && ch <= 0x9F) return kHighControls[ch - 0x80];
    return 0;
}

BYTE ControlCharacterKey(BYTE ch) {
    switch (ch) {
    case '\b': return VK_BACK;
    case '\t': return VK_TAB;
    case '\r':
    case '\n': return VK_RETURN;
    case 0x1B: return VK_ESCAPE;
    default: return 0;
    }
}

unsigned long VkToKeysym(BYTE vk) {
    // A letter key gives its lowercase keysym, so 'C' becomes XK_a + 2, which is XK_c; Shift is a
    // key press of its own.
    if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
    if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
    if (vk >= VK_F1 && vk <= VK_F12) return XK_F1 + (vk - VK_F1);
    switch (vk) {
    case VK_CANCEL: return XK_Break;
    case VK_BACK: return XK_BackSpace;
    case VK_TAB: return XK_Tab;
    case VK_RETURN: return XK_Return;
    case VK_SHIFT: return XK_Shift_L;
    case VK_CONTROL: return XK_Control_L;
    case VK_MENU: return XK_Alt_L;
    case VK_PAUSE: return XK_Pause;
    case VK_CAPITAL: return XK_Caps_Lock;
    case VK_ESCAPE: return XK_Escape;
    case VK_SPACE: return XK_space;
    case VK_PRIOR: return XK_Prior;
    case VK_NEXT: return XK_Next;
    case VK_END: return XK_End;
    case VK_HOME: return XK_Home;
    case VK_LEFT: return XK_Left;
    case VK_UP: return XK_Up;
    case VK_RIGHT: return XK_Right;
    case VK_DOWN: return XK_Down;
    case VK_SNAPSHOT: return XK_Print;
    case VK_INSERT: return XK_Insert;
    case VK_DELETE: return XK_Delete;
    // VK_LAST_SCANNED ends here too, so keybd_event has to use the keysym VkKeyScanA saved when it
    // presses that key.
    default: return 0;
    }
}
