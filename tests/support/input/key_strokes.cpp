/*
 * Turns characters and virtual keys into pairs of down and up events.
 */
#include "key_strokes.h"

void Type(InputBackend& input, char ch) {
    int16_t key = input.VkKeyScanA(ch);
    bool shift = key & VKSCAN_SHIFT;
    if (shift) input.keybd_event(VK_SHIFT, 0, 0, 0);
    // The cast keeps the low byte, the virtual key, and drops the shift state above it.
    input.keybd_event(BYTE(key), 0, 0, 0);
    input.keybd_event(BYTE(key), 0, KEYEVENTF_KEYUP, 0);
    if (shift) input.keybd_event(VK_SHIFT, 0, KEYEVENTF_KEYUP, 0);
}

void Press(InputBackend& input, BYTE vk) {
    input.keybd_event(vk, 0, 0, 0);
    input.keybd_event(vk, 0, KEYEVENTF_KEYUP, 0);
}
