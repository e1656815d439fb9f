#include "dialog_units.h"

#include <QFontMetrics>
#include <cstdint>

namespace {

// number * numerator / denominator, rounded to the nearest, halves away from zero.
int MulDiv(int number, int numerator, int denominator) {
    const int64_t product = int64_t{number} * numerator;
    const int64_t half = denominator / 2;
    const int64_t rounded = product >= 0 ? (product + half) / denominator : (product - half) / denominator;
    return static_cast<int>(rounded);
}

}  // namespace

QSize DialogUnitsToPixels(const QFont& font, int x, int y) {
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Dividing the width of 52 letters by 26 gives twice the average, so adding 1 before halving
    // rounds it: 390 gives 15, then 8.
    const int baseX = (letters / 26 + 1) / 2;
    const int baseY = metrics.height();
    return QSize(MulDiv(x, baseX, 4), MulDiv(y, baseY, 8));
}

QRect DialogUnitsToRect(const QFont& font, int x, int y, int width, int height) {
    const QSize origin = DialogUnitsToPixels(font, x, y);
    return QRect(QPoint(origin.width(), origin.height()), DialogUnitsToPixels(font, width, height));
}
