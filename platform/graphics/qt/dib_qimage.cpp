/*
 * Turns a palette or direct-colour bitmap into 32-bit pixels Qt can paint. DibToQImage first makes
 * sure the image has the right size and format and shares its pixels with no other holder, then
 * picks one converter by bit count. Each converter reads rows through Dib::Row, which counts from
 * the picture's top, so bottom-up and top-down bitmaps need no separate handling. Every pixel is
 * overwritten, so a new or reused image needs no clearing first.
 */
#include "dib_qimage.h"

#include <cstring>

namespace {

QRgb PaletteColour(const Dib& bitmap, int index) {
    const std::span<const RGBQUAD> palette = bitmap.Palette();
    // An index past the palette's end becomes black instead of reading outside the span.
    if (index >= static_cast<int>(palette.size())) return qRgb(0, 0, 0);
    const RGBQUAD& q = palette[index];
    return qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

// 5 bits to 8, so that 31 becomes 255.
int Expand5(int v) { return v << 3 | v >> 2; }

// Rows of 1, 2 or 4 bits a pixel: every byte value's pixels looked up once, then each row is a
// copy of its bytes' entries.
void ConvertPacked(const Dib& bitmap, QImage& image) {
    const int bits = bitmap.BitCount();
    const int perByte = 8 / bits;
    const int mask = (1 << bits) - 1;
    QRgb colours[256];
    for (int i = 0; i <= mask; ++i) colours[i] = PaletteColour(bitmap, i);
    QRgb byteTable[256][8];
    // The leftmost pixel sits in the high bits: at 2 bits, byte 0x1B gives indices 0, 1, 2, 3, and
    // p = 1 shifts by 4.
    for (int b = 0; b < 256; ++b)
        for (int p = 0; p < perByte; ++p) byteTable[b][p] = colours[b >> (8 - bits - p * bits) & mask];
    const int width = bitmap.Width();
    const int wholeBytes = width / perByte, rest = width % perByte;
    const size_t byteRun = sizeof(QRgb) * size_t(perByte);
    for (int y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* in = bitmap.Row(y);
        QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int i = 0; i < wholeBytes; ++i, out += perByte) std::memcpy(out, byteTable[in[i]], byteRun);
        // Skipped when the width fills whole bytes: a 1-bit row 32 pixels wide has 4 bytes, and
        // in[4] would lie beyond it.
        if (rest) std::memcpy(out, byteTable[in[wholeBytes]], sizeof(QRgb) * size_t(rest));
    }
}

void ConvertIndexed8(const Dib& bitmap, QImage& image) {
    QRgb colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = PaletteColour(bitmap, i);
    const int width = bitmap.Width();
    for (int y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* in = bitmap.Row(y);
        QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) out[x] = colours[in[x]];
    }
}

void ConvertDirect(const Dib& bitmap, QImage& image) {
    const bool sixteen = bitmap.BitCount() == 16;
    const int width = bitmap.Width();
    for (int y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* in = bitmap.Row(y);
        QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            if (sixteen) {
                // Low byte first; the top bit is ignored. 0x7C00 has red 31 and comes out as 255,
                // 0, 0.
                const int v = in[2 * x] | in[2 * x + 1] << 8;
                out[x] = qRgb(Expand5(v >> 10 & 31), Expand5(v >> 5 & 31), Expand5(v & 31));
            } else {
                out[x] = qRgb(in[3 * x + 2], in[3 * x + 1], in[3 * x]);
            }
        }
    }
}

}  // namespace

void DibToQImage(const Dib& bitmap, QImage& image) {
    const QSize size(bitmap.Width(), bitmap.Height());
    // Shared pixels (a copy handed out earlier) must not change under their other holder.
    if (image.size() != size || image.format() != QImage::Format_RGB32 || !image.isDetached())
        image = QImage(size, QImage::Format_RGB32);
    const int bits = bitmap.BitCount();
    if (bits < 8) ConvertPacked(bitmap, image);
    else if (bits == 8) ConvertIndexed8(bitmap, image);
    else ConvertDirect(bitmap, image);
}

QImage DibToQImage(const Dib& bitmap) {
    QImage image;
    DibToQImage(bitmap, image);
    return image;
}
