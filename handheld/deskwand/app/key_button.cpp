/*
 * Paints a soft key by hand, inverted while it is pressed or its owner has latched it.
 */
#include "key_button.h"

#include <QPainter>

#include "key_panel.h"

KeyButton::KeyButton(const KeyEntry& entry, QWidget* parent) : QAbstractButton(parent) {
    setText(QString::fromUtf16(entry.label));
    // The keyboard stays with the pad: a click must not take it.
    setFocusPolicy(Qt::NoFocus);
    QFont bold = font();
    bold.setBold(true);
    bold.setPixelSize(10);
    setFont(bold);
}

void KeyButton::SetLatched(bool latched) {
    // An unchanged state costs no repaint.
    if (m_latched == latched) return;
    m_latched = latched;
    update();
}

void KeyButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect();
    painter.fillRect(area, Qt::black);
    const bool dark = isDown() || m_latched;
    painter.setPen(Qt::black);
    painter.setBrush(dark ? Qt::black : Qt::white);
    // The outline is drawn one pixel beyond the rectangle's width and height, so both shrink by
    // one to keep the right and bottom edges inside the widget.
    painter.drawRoundedRect(area.adjusted(0, 0, -1, -1), 2.5, 2.5);
    painter.setPen(dark ? Qt::white : Qt::black);
    painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, text());
}
