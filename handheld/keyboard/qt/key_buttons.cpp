/*
 * Creates the key buttons when the input panel first comes up, places them above it, and passes
 * their clicks to the key table's functions. The Alt latch lives here and is changed by those
 * functions, so ShowAlt follows each such call to redraw the Alt button.
 */
#include "key_buttons.h"

#include <QWidget>

#include "key_button.h"
#include "key_panel.h"

KeyButtons::KeyButtons(QWidget* window, LinkContext* link, std::function<bool()> shiftHeld)
    : m_window(window), m_link(link), m_shiftHeld(std::move(shiftHeld)) {
    KeyPanelInit();
}

KeyButtons::~KeyButtons() {
    // The table outlives the buttons, which go with their window.
    for (int i = 0; i < KeyPanelCount(); ++i) KeyPanelSetButton(i, nullptr);
}

void KeyButtons::Update(bool inputPanelUp, int visibleBottom) {
    // While hidden, a new bottom is ignored; it is applied at the next showing.
    if (inputPanelUp == m_shown && (!inputPanelUp || visibleBottom == m_bottom)) return;
    if (inputPanelUp && m_buttons.empty()) {
        for (int i = 0; i < KeyPanelCount(); ++i) {
            auto* button = new KeyButton(KeyPanelTable()[i], m_window);
            QObject::connect(button, &KeyButton::clicked, m_window, [this, button] { Click(button); });
            KeyPanelSetButton(i, button);
            m_buttons.push_back(button);
        }
        ShowAlt();
    }
    if (inputPanelUp) {
        // Placed anew when the window's visible bottom moves, so the keys stay on the panel.
        for (size_t i = 0; i < m_buttons.size(); ++i) {
            const KeyEntry& key = KeyPanelTable()[i];
            // With a bottom of 200, rows 1 to 3 start at 184, 168 and 152. Keys are 17 high but 16
            // apart, so neighbouring rows share one line of pixels.
            m_buttons[i]->setGeometry(key.x, visibleBottom - kRowStep * key.row, key.width, kButtonHeight);
        }
        m_bottom = visibleBottom;
    }
    for (KeyButton* button : m_buttons) {
        button->setVisible(inputPanelUp);
        if (inputPanelUp) button->raise();
    }
    m_shown = inputPanelUp;
}

void KeyButtons::Click(KeyButton* button) {
    const BOOL shiftHeld = m_shiftHeld && m_shiftHeld() ? TRUE : FALSE;
    const int sent = KeyPanelClick(m_link, button, shiftHeld, &m_altLatched);
    ShowAlt();
    if (m_onKey) m_onKey(sent);
}

void KeyButtons::AfterCharacter() {
    KeyPanelAfterCharacter(m_link, &m_altLatched);
    ShowAlt();
}

void KeyButtons::ReleaseAlt() { AfterCharacter(); }

void KeyButtons::ShowAlt() {
    // There are no buttons before the first showing, hence the size check. The index works because
    // they are stored in table order.
    if (m_buttons.size() > size_t(KEY_ALT_INDEX)) m_buttons[KEY_ALT_INDEX]->SetLatched(m_altLatched);
}
