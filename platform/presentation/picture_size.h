// The size a slide is rendered at: the largest of its own shape inside the size asked.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

// Both sides at least 1; `shapeWidth` and `shapeHeight` are the slide's in any unit, both > 0.
inline std::pair<int, int> FittedPictureSize(int width, int height, int64_t shapeWidth, int64_t shapeHeight) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (int64_t{width} * shapeHeight <= int64_t{height} * shapeWidth) {
        int64_t fitted = (int64_t{width} * shapeHeight + shapeWidth / 2) / shapeWidth;
        return {width, int(std::clamp<int64_t>(fitted, 1, height))};
    }
    int64_t fitted = (int64_t{height} * shapeWidth + shapeHeight / 2) / shapeHeight;
    return {int(std::clamp<int64_t>(fitted, 1, width)), height};
}
