// Dialog layouts are given in dialog units, which scale with the dialog's font.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

// Horizontal base unit: the average width of "A".."Z" and "a".."z", rounded; vertical: the font's
// height. x * base / 4 and y * base / 8, each rounded to the nearest pixel (halves away from zero).
QSize DialogUnitsToPixels(const QFont& font, int x, int y);
// Where a control stands: its origin (x, y) and size (width, height) in dialog units, as pixels.
QRect DialogUnitsToRect(const QFont& font, int x, int y, int width, int height);
