// A picture that a test paints pixel by pixel, handed to the drawing code as the view it takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "draw_picture.h"

struct RgbImage {
    int width, height;
    std::vector<uint32_t> pixels;
    RgbImage(int w, int h, uint32_t colour) : width(w), height(h), pixels(size_t(w) * h, colour) {}
    uint32_t& At(int x, int y) { return pixels[size_t(y) * width + x]; }
    RgbPicture View() const { return {width, height, pixels}; }
};
