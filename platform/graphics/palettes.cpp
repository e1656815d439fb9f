/*
 * Builds the fixed palettes and hands out references to them. The two 256-entry tables are
 * computed by loops on first use and kept in function-local statics, so callers share one copy;
 * the 16-colour table is a compile-time constant. An entry's position is the index a pixel stores,
 * so the order of loops and rows matters as much as the colours.
 */
#include "palettes.h"

namespace {

// RGBQUAD holds blue first, so the swap from r, g, b order is made here once.
constexpr RGBQUAD Rgb(uint8_t r, uint8_t g, uint8_t b) { return RGBQUAD{b, g, r, 0}; }

std::array<RGBQUAD, 256> BuildColourCube() {
    std::array<RGBQUAD, 256> cube{};
    // 41 * 5 is only 205, so the last step is set to 255 to let the cube reach pure white.
    auto level = [](int step) { return static_cast<uint8_t>(step == 5 ? 255 : 41 * step); };
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) cube[36 * r + 6 * g + b] = Rgb(level(r), level(g), level(b));
    return cube;
}

std::array<RGBQUAD, 256> BuildPalmTable() {
    std::array<RGBQUAD, 256> table{};  // the entries after the last rule stay black
    constexpr uint8_t kSteps[6] = {0xFF, 0xCC, 0x99, 0x66, 0x33, 0x00};
    int i = 0;
    // Two runs over the blue steps, three each; red slowest, then blue, green fastest. The second
    // run stops before its all-zero entry.
    for (int blueRun = 0; blueRun < 2; ++blueRun)
        for (int r = 0; r < 6; ++r)
            for (int b = 3 * blueRun; b < 3 * blueRun + 3; ++b)
                for (int g = 0; g < 6; ++g)
                    if (i < 215) table[i++] = Rgb(kSteps[r], kSteps[g], kSteps[b]);
    // The loops have filled 0 to 214, so these take 215 to 224: the multiples of 0x11 that the
    // 0x33 steps miss.
    for (uint8_t grey : {0x11, 0x22, 0x44, 0x55, 0x77, 0x88, 0xAA, 0xBB, 0xDD, 0xEE}) table[i++] = Rgb(grey, grey, grey);
    table[i++] = Rgb(0xCC, 0xCC, 0xCC);
    table[i++] = Rgb(0x88, 0, 0);
    table[i++] = Rgb(0x88, 0, 0x88);
    table[i++] = Rgb(0, 0x88, 0);
    table[i++] = Rgb(0, 0x88, 0x88);
    return table;
}

}  // namespace

const std::array<RGBQUAD, 16>& SixteenColourPalette() {
    static constexpr std::array<RGBQUAD, 16> kPalette{
        Rgb(255, 255, 255), Rgb(192, 192, 192), Rgb(128, 128, 128), Rgb(0, 0, 0),
        Rgb(0, 0, 128),     Rgb(0, 0, 255),     Rgb(0, 128, 128),   Rgb(0, 240, 255),
        Rgb(0, 128, 0),     Rgb(0, 255, 0),     Rgb(128, 128, 0),   Rgb(255, 255, 0),
        Rgb(128, 0, 0),     Rgb(255, 0, 0),     Rgb(128, 0, 128),   Rgb(255, 0, 255),
    };
    return kPalette;
}

const std::array<RGBQUAD, 256>& ColourCubePalette() {
    static const std::array<RGBQUAD, 256> kCube = BuildColourCube();
    return kCube;
}

const std::array<RGBQUAD, 256>& PalmColourTable() {
    static const std::array<RGBQUAD, 256> kTable = BuildPalmTable();
    return kTable;
}
