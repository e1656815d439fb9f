// A rendered picture drawn onto a palette bitmap, each pixel mapped to a palette index.
#pragma once

#include <cstdint>
#include <span>

#include "dib.h"
#include "palette_map.h"

// 32-bit pixels, top row first, 0xAARRGGBB (alpha is not looked at): what a PNG decoder or an
// export filter gives.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::span<const uint32_t> pixels;  // width × height
};

// In bitmap pixels, counted from the picture's top left; right and bottom are outside it. It may
// reach past the bitmap (a zoomed slide); what falls outside is cut off.
struct PixelRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The largest rectangle of the picture's shape inside `target`, its size rounded to whole pixels
// (never below one), centred (an odd pixel left over goes to the right or bottom bar).
PixelRect FitRect(int pictureWidth, int pictureHeight, const PixelRect& target);

// Clears the bitmap to index 0, then draws the picture stretched onto `target`. Each bitmap pixel
// takes the mean colour of the picture pixels it covers, mapped through `map`. False, with the
// bitmap cleared, when the picture is empty or its pixels fewer than its size, or the bitmap has
// more than 8 bits per pixel.
bool DrawPicture(Dib& bitmap, const RgbPicture& picture, const PixelRect& target, const PaletteMap& map);

// The picture stretched onto `target` of a canvas of 24-bit pixels (red, green and blue bytes,
// `width` × `height` of them, top row first), each pixel the mean colour it covers; what the
// target does not cover is left as it was. False, with nothing drawn, for an empty picture, one
// with fewer pixels than its size, or a canvas smaller than its size.
bool DrawPictureRgb(std::span<uint8_t> canvas, int width, int height, const RgbPicture& picture,
                    const PixelRect& target);

// The same at the picture's own shape: fitted into `target` and centred, with index 0 (white) in
// the bars where the shapes differ.
bool DrawPictureFitted(Dib& bitmap, const RgbPicture& picture, const PixelRect& target, const PaletteMap& map);
