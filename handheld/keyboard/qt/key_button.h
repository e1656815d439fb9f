// One key button of the soft keyboard, drawn as the handheld draws it: a white rounded key with a
// black edge on black corners, and all black with white text while pressed or, for Alt, while
// latched. The label is in the system font, bold, centred on one line.
#pragma once

#include <QAbstractButton>

struct KeyEntry;

class KeyButton : public QAbstractButton {
public:
    KeyButton(const KeyEntry& entry, QWidget* parent);
    void SetLatched(bool latched);
    bool Latched() const { return m_latched; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_latched = false;
};
