/*
 * Lays out two stacked bands and lets the user drag the border between them. The two heights are
 * the state everything else follows: Lay turns them into child geometry, and GripperRect gives the
 * strip for painting and hit tests. A drag runs from press through moves to release, shifting
 * height from one band to the other and reporting each change through m_onChanged.
 */
#include "band_split.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace {
constexpr int kInset = 2;  // each side, so the bands are the width less 4
}

BandSplit::BandSplit(QWidget* parent, int firstHeight, int secondHeight)
    : QWidget(parent), m_first(firstHeight), m_second(secondHeight) {
    setMouseTracking(true);  // the cursor shows where the gripper can be taken
    SetHeights(firstHeight, secondHeight);
}

void BandSplit::SetBands(QWidget* first, QWidget* second) {
    m_firstBand = first;
    m_secondBand = second;
    if (first) first->setParent(this);
    if (second) second->setParent(this);
    // setParent hides a widget, so the bands are placed first and then shown, which avoids a flash
    // at their old geometry.
    Lay();
    if (first) first->show();
    if (second) second->show();
}

int BandSplit::MinFirst() const { return kMinBandHeight; }

int BandSplit::MaxFirst() const {
    // The gripper never leaves the part of the container that shows.
    const int total = m_first + m_second;
    // Before the container has a height, the total alone decides. With a total of 200 and 150
    // showing, the limit is 150 - 20 = 130.
    const int shown = height() > 0 ? std::min(total, height()) : total;
    // Never below MinFirst, because std::clamp in the drag needs an ordered range.
    return std::max(MinFirst(), shown - kMinBandHeight);
}

void BandSplit::SetHeights(int first, int second) {
    m_first = std::max(0, first);
    m_second = std::max(0, second);
    Lay();
}

void BandSplit::SetOnHeightsChanged(std::function<void(int, int)> onChanged) { m_onChanged = std::move(onChanged); }

QRect BandSplit::GripperRect() const { return QRect(kInset, m_first, width() - 2 * kInset, kGripperHeight); }

void BandSplit::Lay() {
    const int width = std::max(0, this->width() - 2 * kInset);
    if (m_firstBand) m_firstBand->setGeometry(kInset, 0, width, m_first);
    // The second height includes the gripper: heights 120 and 80 put the notes at y 126, 74 high.
    if (m_secondBand) m_secondBand->setGeometry(kInset, m_first + kGripperHeight, width, std::max(0, m_second - kGripperHeight));
    update();
}

void BandSplit::resizeEvent(QResizeEvent*) { Lay(); }

void BandSplit::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect grip = GripperRect();
    painter.fillRect(grip, palette().color(QPalette::Button));
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(grip.left() + 2, grip.top() + 1, grip.right() - 2, grip.top() + 1);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(grip.left() + 2, grip.top() + 3, grip.right() - 2, grip.top() + 3);
}

void BandSplit::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (event->button() != Qt::LeftButton || !GripperRect().contains(at)) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_dragging = true;
    // Keeps the gripper under the pointer: taken at 123 with the split at 120, the offset is 3,
    // and a move to 143 puts the split at 140.
    m_dragOffset = at.y() - m_first;
}

void BandSplit::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging) {
        setCursor(GripperRect().contains(event->position().toPoint()) ? Qt::SizeVerCursor : Qt::ArrowCursor);
        return;
    }
    const int total = m_first + m_second;
    if (total < 2 * kMinBandHeight) return;  // no room to trade
    const int first = std::clamp(event->position().toPoint().y() - m_dragOffset, MinFirst(), MaxFirst());
    if (first == m_first) return;
    m_first = first;
    // Taken from the old total, so repeated moves cannot make the sum drift.
    m_second = total - first;
    Lay();
    if (m_onChanged) m_onChanged(m_first, m_second);
}

void BandSplit::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}
