/*
 * Converts a bitmap pixel by pixel into a new 32-bit QImage, through a colour table for up to 8
 * bits per pixel and directly from the row's bytes for more.
 */
#include "dib_qimage.h"

namespace {

QRgb PaletteColour(const Dib& bitmap, int index) {
    const std::span<const RGBQUAD> palette = bitmap.Palette();
    // A palette may hold fewer entries than the bit depth allows; indices past its end come out
    // black.
    if (index >= static_cast<int>(palette.size())) return qRgb(0, 0, 0);
    const RGBQUAD& q = palette[index];
    return qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

// 5 bits to 8, so that 31 becomes 255.
int Expand5(int v) { return v << 3 | v >> 2; }

}  // namespace

QImage DibToQImage(const Dib& bitmap) {
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
    const int bits = bitmap.BitCount();
    // Palette bitmaps go through a table of their entries, looked up once.
    QRgb colours[256];
    if (bits <= 8)
        for (int i = 0; i < (1 << bits); ++i) colours[i] = PaletteColour(bitmap, i);
    for (int y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* in = bitmap.Row(y);
        QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < bitmap.Width(); ++x) {
            if (bits <= 8) {
                out[x] = colours[bitmap.Index(x, y)];
            } else if (bits == 16) {
                // The low byte comes first. 0x7C00, for example, is red 31 and becomes full red;
                // the top bit is ignored.
                const int v = in[2 * x] | in[2 * x + 1] << 8;
                out[x] = qRgb(Expand5(v >> 10 & 31), Expand5(v >> 5 & 31), Expand5(v & 31));
            } else {
                out[x] = qRgb(in[3 * x + 2], in[3 * x + 1], in[3 * x]);
            }
        }
    }
    return image;
}
