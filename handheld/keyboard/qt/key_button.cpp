#include "key_button.h"

#include <QApplication>
#include <QPainter>

#include "key_panel.h"

namespace {
constexpr int kLabelPixels = 10;
}  // namespace

KeyButton::KeyButton(const KeyEntry& entry, QWidget* parent) : QAbstractButton(parent) {
    setText(QString::fromUtf16(entry.label));
    setObjectName(text());
    // The keyboard focus stays with the program's window.
    setFocusPolicy(Qt::NoFocus);
    // The system font in bold, at the size of the handheld's own: a desktop's larger one would
    // not fit "Pause" or "PrtSc" in their keys.
    QFont bold = QApplication::font();
    bold.setWeight(QFont::Bold);
    bold.setPixelSize(kLabelPixels);
    setFont(bold);
}

void KeyButton::SetLatched(bool latched) {
    if (m_latched == latched) return;
    m_latched = latched;
    update();
}

void KeyButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect();
    const bool dark = isDown() || m_latched;
    // Black first; the rounded key with its one-pixel black edge and 5 x 5 corner ellipses then
    // leaves white inside the edge, less one pixel at each inner corner.
    painter.fillRect(area, Qt::black);
    if (!dark && area.width() > 2 && area.height() > 2) {
        const QRect inside = area.adjusted(1, 1, -1, -1);
        painter.fillRect(inside.adjusted(1, 0, -1, 0), Qt::white);
        painter.fillRect(inside.adjusted(0, 1, 0, -1), Qt::white);
    }
    painter.setPen(dark ? Qt::white : Qt::black);
    painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, text());
}
