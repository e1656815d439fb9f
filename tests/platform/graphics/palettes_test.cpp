// The palettes entry for entry: what the handhelds receive in each picture's header.
#include <gtest/gtest.h>

#include <string>

#include "palettes.h"

namespace {

// Takes red first, as colours are usually written. RGBQUAD lays its bytes out blue, green, red,
// reserved, so the braces turn the order round: Rgb(0, 0, 128) becomes {128, 0, 0, 0}.
RGBQUAD Rgb(uint8_t r, uint8_t g, uint8_t b) { return RGBQUAD{b, g, r, 0}; }

TEST(PalettesTest, SixteenColours) {
    // Positions count as much as colours, since a pixel holds an index: two entries swapped would
    // recolour pictures. Index 7 is (0, 240, 255), not a full cyan.
    const RGBQUAD expected[16] = {Rgb(255, 255, 255), Rgb(192, 192, 192), Rgb(128, 128, 128), Rgb(0, 0, 0),
                                  Rgb(0, 0, 128),     Rgb(0, 0, 255),     Rgb(0, 128, 128),   Rgb(0, 240, 255),
                                  Rgb(0, 128, 0),     Rgb(0, 255, 0),     Rgb(128, 128, 0),   Rgb(255, 255, 0),
                                  Rgb(128, 0, 0),     Rgb(255, 0, 0),     Rgb(128, 0, 128),   Rgb(255, 0, 255)};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(SixteenColourPalette()[i], expected[i]) << "index " << i;
}

TEST(PalettesTest, ColourCubeLevelsAndItsUnusedTail) {
    // Steps of 41 up to 164, then a jump to 255, so the levels cannot be had by multiplying the
    // step alone.
    const uint8_t levels[6] = {0, 41, 82, 123, 164, 255};
    const auto& cube = ColourCubePalette();
    // Blue runs fastest and red slowest: levels r=1, g=2, b=3 give index 36 + 12 + 3 = 51, which
    // must be Rgb(41, 82, 123).
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                EXPECT_EQ(cube[36 * r + 6 * g + b], Rgb(levels[r], levels[g], levels[b])) << r << g << b;
    for (int i = kColourCubeEntries; i < 256; ++i) EXPECT_EQ(cube[i], Rgb(0, 0, 0)) << "index " << i;
}

TEST(PalettesTest, PalmTableByItsRule) {
    const auto& t = PalmColourTable();
    struct Case {
        int index;
        RGBQUAD colour;
    };
    // The samples pin the order: green falls fastest, then blue, then red, with the three brighter
    // blues filling 0 to 107 and the three darker ones starting at 108. Index 107 is 5 * 18 + 2 *
    // 6 + 5: red 0, green 0, blue 0x99.
    for (const Case& c : {Case{0, Rgb(0xFF, 0xFF, 0xFF)}, Case{1, Rgb(0xFF, 0xCC, 0xFF)}, Case{5, Rgb(0xFF, 0x00, 0xFF)},
                          Case{6, Rgb(0xFF, 0xFF, 0xCC)}, Case{18, Rgb(0xCC, 0xFF, 0xFF)}, Case{107, Rgb(0, 0, 0x99)},
                          Case{108, Rgb(0xFF, 0xFF, 0x66)}, Case{213, Rgb(0, 0x66, 0)}, Case{214, Rgb(0, 0x33, 0)},
                          Case{215, Rgb(0x11, 0x11, 0x11)}, Case{224, Rgb(0xEE, 0xEE, 0xEE)}, Case{225, Rgb(0xCC, 0xCC, 0xCC)},
                          Case{226, Rgb(0x88, 0, 0)}, Case{227, Rgb(0x88, 0, 0x88)}, Case{228, Rgb(0, 0x88, 0)},
                          Case{229, Rgb(0, 0x88, 0x88)}, Case{230, Rgb(0, 0, 0)}, Case{255, Rgb(0, 0, 0)}})
        EXPECT_EQ(t[c.index], c.colour) << "index " << c.index;
    // Every entry before the greys is made of the six steps, and only index 230 on is all black.
    for (int i = 0; i < 215; ++i) {
        for (uint8_t v : {t[i].rgbRed, t[i].rgbGreen, t[i].rgbBlue}) EXPECT_EQ(v % 0x33, 0) << "index " << i;
        // The step order would put black at 215, but the greys begin there.
        EXPECT_NE(t[i], Rgb(0, 0, 0)) << "index " << i;
    }
}

}  // namespace
