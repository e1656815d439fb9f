// One of the soft keyboard's key buttons: a white rounded key on black corners, black with white
// text while pressed or, for Alt, while latched.
#pragma once

#include <QAbstractButton>

struct KeyEntry;

class KeyButton : public QAbstractButton {
public:
    KeyButton(const KeyEntry& entry, QWidget* parent);
    void SetLatched(bool latched);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_latched = false;
};
