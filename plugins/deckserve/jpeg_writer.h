// Full-colour slide pictures compressed as baseline JPEG, in memory.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// `rgb` holds width × height pixels of red, green and blue bytes, top row first. Appends the
// JPEG to `out`; false, with `out` as it was, when the library fails (it runs out of memory).
bool WriteJpeg(std::span<const uint8_t> rgb, int width, int height, int quality, std::vector<uint8_t>& out);
