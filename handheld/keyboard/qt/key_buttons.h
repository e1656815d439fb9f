// The soft keyboard's 22 key buttons on a handheld program's window: three rows just above the
// input panel while it is up. A click sends the key through the program's link, with Alt as a
// one-shot modifier (latched by Alt, released after the next key or typed character).
#pragma once

#include <functional>
#include <vector>

#include "handheld_link.h"

class KeyButton;
class QWidget;

class KeyButtons {
public:
    static constexpr int kButtonHeight = 17;
    static constexpr int kRowStep = 16;
    // What the three rows take off the visible area while they show.
    static constexpr int kReservedHeight = 48;

    // Builds the key table. `shiftHeld`: whether the program holds Shift at a click (Pause then
    // sends Pause, else Break); none means never.
    KeyButtons(QWidget* window, LinkContext* link, std::function<bool()> shiftHeld = {});
    ~KeyButtons();
    KeyButtons(const KeyButtons&) = delete;
    KeyButtons& operator=(const KeyButtons&) = delete;

    // Follows the input panel: the buttons are made the first time it is up, and placed so that
    // the lowest row ends at `visibleBottom` (the bottom of what the panel leaves visible, in the
    // window's coordinates), again each time it changes; shown while up, hidden while down.
    void Update(bool inputPanelUp, int visibleBottom);
    bool Shown() const { return m_shown; }
    // kReservedHeight while shown, else 0.
    int ReservedHeight() const { return m_shown ? kReservedHeight : 0; }

    bool AltLatched() const { return m_altLatched; }
    // After a typed character: a latched Alt is released.
    void AfterCharacter();
    // A latched Alt is released (Alt up goes out); for focus loss and close.
    void ReleaseAlt();
    // Told after each click, with the command sent.
    void SetOnKey(std::function<void(int command)> onKey) { m_onKey = std::move(onKey); }

    // Empty until the panel has been up once; in the key table's order.
    const std::vector<KeyButton*>& Buttons() const { return m_buttons; }

private:
    void Click(KeyButton* button);
    void ShowAlt();

    QWidget* m_window;
    LinkContext* m_link;
    std::function<bool()> m_shiftHeld;
    std::function<void(int)> m_onKey;
    std::vector<KeyButton*> m_buttons;
    BOOL m_altLatched = FALSE;
    bool m_shown = false;
    int m_bottom = -1;
};
