// A backend for tests: records each call with its arguments, in order, and answers VkKeyScanA
// from a small US-layout table.
#pragma once

#include <mutex>
#include <ostream>
#include <vector>

#include "synthetic_input.h"

struct InputCall {
    enum class Kind { MouseEvent, KeybdEvent, VkKeyScan };
    Kind kind = Kind::MouseEvent;
    DWORD flags = 0;  // mouse_event or keybd_event flags
    int32_t dx = 0, dy = 0;
    DWORD data = 0;
    BYTE vk = 0, scan = 0;
    char ch = 0;
    uintptr_t extra = 0;

    bool operator==(const InputCall&) const = default;
};

TAVOLIN_DESKTOP_API InputCall MouseEventCall(DWORD flags, int32_t dx = 0, int32_t dy = 0, DWORD data = 0,
                                              uintptr_t extra = 0);
TAVOLIN_DESKTOP_API InputCall KeybdEventCall(BYTE vk, BYTE scan, DWORD flags, uintptr_t extra = 0);
TAVOLIN_DESKTOP_API InputCall VkKeyScanCall(char ch);
TAVOLIN_DESKTOP_API std::ostream& operator<<(std::ostream& os, const InputCall& call);

class TAVOLIN_DESKTOP_API RecordingInput : public InputBackend {
public:
    void mouse_event(DWORD flags, int32_t dx, int32_t dy, DWORD data, uintptr_t extra) override;
    void keybd_event(BYTE vk, BYTE scan, DWORD flags, uintptr_t extra) override;
    // Letters, digits, space, the US punctuation, Backspace, Tab, Return, Escape and Ctrl with
    // a letter for 0x01 to 0x1A; -1 for everything else.
    int16_t VkKeyScanA(char ch) override;

    std::vector<InputCall> Calls() const;

private:
    void Record(const InputCall& call);

    mutable std::mutex m_mutex;
    std::vector<InputCall> m_calls;
};
