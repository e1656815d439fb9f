#include "host_icon.h"

#include <QPainter>
#include <QPainterPath>

QImage DrawHostIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 64.0, size / 64.0);

    // The link: a cable from the handheld's foot to the bottom edge.
    painter.setPen(QPen(QColor(0xE0, 0x8A, 0x1E), 5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(32, 52), QPointF(32, 61));

    // The handheld's body.
    QPainterPath body;
    body.addRoundedRect(QRectF(14, 2, 36, 52), 7, 7);
    painter.setPen(QPen(QColor(0x1B, 0x2A, 0x4A), 2.5));
    painter.setBrush(QColor(0x2F, 0x4B, 0x7C));
    painter.drawPath(body);

    // Its screen, with two lines of text on it.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xB8, 0xE0, 0xC8));
    painter.drawRoundedRect(QRectF(19, 7, 26, 28), 2.5, 2.5);
    painter.setBrush(QColor(0x2F, 0x4B, 0x7C));
    painter.drawRect(QRectF(23, 13, 18, 3));
    painter.drawRect(QRectF(23, 20, 12, 3));

    // The buttons below the screen.
    painter.setBrush(QColor(0xE0, 0x8A, 0x1E));
    for (double x : {22.0, 32.0, 42.0}) painter.drawEllipse(QPointF(x, 44), 3.2, 3.2);
    return image;
}

QIcon HostIcon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128}) icon.addPixmap(QPixmap::fromImage(DrawHostIcon(size)));
    return icon;
}
