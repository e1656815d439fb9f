// A JPEG decoded back to its pixels, and how far a region of it is from one colour.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

struct JpegPicture {
    int width = 0, height = 0;
    bool progressive = false;
    std::vector<uint8_t> rgb;  // red, green, blue per pixel, top row first

    // The largest difference of any channel of any pixel in [left, right) × [top, bottom) from
    // `colour` (0xRRGGBB).
    int MostOff(int left, int top, int right, int bottom, uint32_t colour) const;
};

// None when the bytes are not a whole JPEG.
std::optional<JpegPicture> DecodeJpeg(std::span<const uint8_t> bytes);
