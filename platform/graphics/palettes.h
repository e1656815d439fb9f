// The palettes of the slide pictures, entry for entry as the handhelds expect them.
#pragma once

#include <array>
#include <cstdint>

#include "dib.h"

// Codes 0 to 2 of both layouts. Its first four entries are white, light grey, dark grey and black,
// the only ones the grey formats use.
const std::array<RGBQUAD, 16>& SixteenColourPalette();
// 256 colours, Windows layout: 36 r + 6 g + b for steps 0 to 5 of each component (levels 0, 41,
// 82, 123, 164, 255); the entries after the cube are 0 and never chosen.
const std::array<RGBQUAD, 256>& ColourCubePalette();
constexpr int kColourCubeEntries = 216;
// 256 colours, Palm layout.
const std::array<RGBQUAD, 256>& PalmColourTable();

// Indices into the 16-colour palette that the grey formats draw with.
inline constexpr std::array<uint8_t, 4> kFourGreyIndices{0, 1, 2, 3};  // white, light, dark, black
inline constexpr std::array<uint8_t, 2> kBlackWhiteIndices{0, 3};
