// Synthetic input through the XTest extension of an X display.
//
// Characters come from the display's keyboard map: one reachable with or without Shift is typed
// on its own key. One the map lacks is typed on a spare key (a keycode with no symbols) that is
// given the character's keysym while it is pressed and emptied again a little later, so that the
// focused program has read the key before its symbol goes away.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "synthetic_input.h"

class TAVOLIN_DESKTOP_API XTestInput : public InputBackend {
public:
    // How long a spare key keeps its symbol after its release.
    static constexpr std::chrono::milliseconds kSpareHold{500};

    // Null when the display cannot be opened or lacks XTest; `why` then says which.
    static std::unique_ptr<XTestInput> Open(const char* displayName, std::string* why = nullptr);
    ~XTestInput() override;
    XTestInput(const XTestInput&) = delete;
    XTestInput& operator=(const XTestInput&) = delete;

    void mouse_event(DWORD flags, int32_t dx, int32_t dy, DWORD data, uintptr_t extra) override;
    void keybd_event(BYTE vk, BYTE scan, DWORD flags, uintptr_t extra) override;
    int16_t VkKeyScanA(char ch) override;

private:
    struct State;
    explicit XTestInput(std::unique_ptr<State> state);

    std::unique_ptr<State> m_state;
};
