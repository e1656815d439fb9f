// Slide pictures as the slide-show plugin sends them: a bitmap header, its palette and the rows,
// stored as they are or packed two bits per pixel into a 4-bit bitmap.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "dib.h"

// One packed byte (four 2-bit pixels, the first in the high bits) as two 4-bit pixel bytes.
inline void ExpandTwoBitByte(uint8_t a, uint8_t out[2]) {
    out[0] = uint8_t(((a >> 6) << 4) | ((a >> 4) & 3));
    out[1] = uint8_t((((a >> 2) & 3) << 4) | (a & 3));
}

struct SlideImageResult {
    std::shared_ptr<const Dib> bitmap;  // none for no bytes or a bad header
    bool garbled = false;               // the header could not make a bitmap
};

// The bytes after the slide number. Never reads past `bytes` or writes past the bitmap: pixel
// data short of the picture leaves the rest 0, data past it is ignored.
SlideImageResult DecodeSlideImage(std::span<const uint8_t> bytes);
