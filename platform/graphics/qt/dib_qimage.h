// A bitmap as an image Qt can paint.
#pragma once

#include <QImage>

#include "dib.h"

// A copy in QImage::Format_RGB32, top row first, each palette index replaced by its colour
// (16-bit pixels are 5-5-5, 24-bit ones blue, green, red).
QImage DibToQImage(const Dib& bitmap);
// The same into `image`, which keeps its pixel memory when it has the bitmap's size already, so
// a picture shown after another of its size costs no fresh pages.
void DibToQImage(const Dib& bitmap, QImage& image);
