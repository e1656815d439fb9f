/*
 * Turns each synthetic input call into an InputCall value and appends it to a list under a mutex;
 * no input reaches a display. The recorder goes through the same three builder functions that are
 * open to callers, and each builder fills only its own kind's fields, so an expected call built by
 * hand compares equal to a recorded one.
 */
#include "recording_input.h"

#include <cstring>

InputCall MouseEventCall(DWORD flags, int32_t dx, int32_t dy, DWORD data, uintptr_t extra) {
    InputCall call;
    call.kind = InputCall::Kind::MouseEvent;
    call.flags = flags;
    call.dx = dx;
    call.dy = dy;
    call.data = data;
    call.extra = extra;
    return call;
}

InputCall KeybdEventCall(BYTE vk, BYTE scan, DWORD flags, uintptr_t extra) {
    InputCall call;
    call.kind = InputCall::Kind::KeybdEvent;
    call.vk = vk;
    call.scan = scan;
    call.flags = flags;
    call.extra = extra;
    return call;
}

InputCall VkKeyScanCall(char ch) {
    InputCall call;
    call.kind = InputCall::Kind::VkKeyScan;
    call.ch = ch;
    return call;
}

std::ostream& operator<<(std::ostream& os, const InputCall& call) {
    auto flags = std::hex;
    switch (call.kind) {
    case InputCall::Kind::MouseEvent:
        // The stream goes back to decimal after each hexadecimal field: flags 0x8001 with dx 5 and
        // dy -3 print as mouse_event(0x8001, 5, -3, 0, 0).
        return os << "mouse_event(0x" << flags << call.flags << std::dec << ", " << call.dx << ", " << call.dy << ", "
                  << call.data << ", " << call.extra << ")";
    case InputCall::Kind::KeybdEvent:
        return os << "keybd_event(0x" << flags << unsigned(call.vk) << ", " << std::dec << unsigned(call.scan) << ", 0x"
                  << flags << call.flags << std::dec << ", " << call.extra << ")";
    case InputCall::Kind::VkKeyScan:
        return os << "VkKeyScanA(" << int(static_cast<unsigned char>(call.ch)) << ")";
    }
    return os;
}

void RecordingInput::mouse_event(DWORD flags, int32_t dx, int32_t dy, DWORD data, uintptr_t extra) {
    Record(MouseEventCall(flags, dx, dy, data, extra));
}

void RecordingInput::keybd_event(BYTE vk, BYTE scan, DWORD flags, uintptr_t extra) {
    Record(KeybdEventCall(vk, scan, flags, extra));
}

int16_t RecordingInput::VkKeyScanA(char ch) {
    // Recorded before the lookup, so a character that gets -1 is in the list too.
    Record(VkKeyScanCall(ch));
    auto c = static_cast<unsigned char>(ch);
    if (c >= 'a' && c <= 'z') return int16_t(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return int16_t(VKSCAN_SHIFT | c);
    if (c >= '0' && c <= '9') return int16_t(c);
    // Control codes map to Ctrl with a letter: 0x03 gives 0x200 | 'C', which is 0x243. Backspace,
    // Tab and Return lie in this range but have keys of their own, so they are left to the switch.
    if (c >= 0x01 && c <= 0x1A && c != '\b' && c != '\t' && c != '\r') return int16_t(0x200 | (c - 1 + 'A'));
    switch (c) {
    case ' ': return VK_SPACE;
    case '\b': return VK_BACK;
    case '\t': return VK_TAB;
    case '\r': return VK_RETURN;
    case 0x1B: return 0x2DB;  // Ctrl with the [ key, as the US layout answers
    default: break;
    }
    // The US punctuation keys: unshifted and shifted character of each.
    static const struct { BYTE vk; char plain, shifted; } keys[] = {
        {0xBA, ';', ':'}, {0xBB, '=', '+'}, {0xBC, ',', '<'}, {0xBD, '-', '_'}, {0xBE, '.', '>'}, {0xBF, '/', '?'},
        {0xC0, '`', '~'}, {0xDB, '[', '{'}, {0xDC, '\\', '|'}, {0xDD, ']', '}'}, {0xDE, '\'', '"'},
    };
    for (const auto& key : keys) {
        if (ch == key.plain) return key.vk;
        if (ch == key.shifted) return int16_t(VKSCAN_SHIFT | key.vk);
    }
    static const char shiftedDigits[] = ")!@#$%^&*(";
    // The index in the string is the digit on the key: '%' is at 5, so it gives 0x100 | '5', which
    // is 0x135. strchr would also match the terminator, so a zero character is kept out and ends
    // at -1.
    if (const char* at = c ? std::strchr(shiftedDigits, ch) : nullptr) return int16_t(VKSCAN_SHIFT | ('0' + (at - shiftedDigits)));
    return -1;
}

std::vector<InputCall> RecordingInput::Calls() const {
    // The copy is made under the lock, so the caller can walk it while further calls are recorded.
    std::lock_guard lock(m_mutex);
    return m_calls;
}

void RecordingInput::Record(const InputCall& call) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back(call);
}
