// Colours to palette indices: every palette's own entries, greys by luma, the cube's levels, and
// the fast lookup against a full search.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "palette_map.h"
#include "palettes.h"

namespace {

uint32_t Rgb(int r, int g, int b) { return static_cast<uint32_t>(r << 16 | g << 8 | b); }
uint32_t Colour(const RGBQUAD& q) { return Rgb(q.rgbRed, q.rgbGreen, q.rgbBlue); }

// What a search through every listed entry gives, first listed winning ties.
uint8_t FullSearch(std::span<const RGBQUAD> palette, std::span<const uint8_t> choices, uint32_t rgb) {
    // The shifts bind tighter than the mask, so each component is moved down first and then cut to
    // 8 bits, which also drops the alpha byte.
    const int r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    long best = LONG_MAX;
    uint8_t index = 0;
    for (uint8_t i : choices) {
        const RGBQUAD& q = palette[i];
        const long d = long(r - q.rgbRed) * (r - q.rgbRed) + long(g - q.rgbGreen) * (g - q.rgbGreen) +
                       long(b - q.rgbBlue) * (b - q.rgbBlue);
        // The strict comparison keeps the earlier entry on a tie, and the result is the entry's
        // index in the palette, not its position in the list.
        if (d < best) best = d, index = i;
    }
    return index;
}

std::vector<uint8_t> FirstIndices(int n) {
    std::vector<uint8_t> v(n);
    for (int i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i);
    return v;
}

// The same by luma × 1000 (exact in integers).
uint8_t FullLumaSearch(std::span<const RGBQUAD> palette, std::span<const uint8_t> choices, uint32_t rgb) {
    // The weights add up to 1000, so the largest value, 255000, fits an int and ties are exact,
    // with no floating-point rounding to upset them.
    auto luma = [](int r, int g, int b) { return 299 * r + 587 * g + 114 * b; };
    const int l = luma(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
    int best = INT_MAX;
    uint8_t index = 0;
    for (uint8_t i : choices) {
        const int d = std::abs(l - luma(palette[i].rgbRed, palette[i].rgbGreen, palette[i].rgbBlue));
        if (d < best) best = d, index = i;
    }
    return index;
}

struct PaletteCase {
    const char* name;
    std::span<const RGBQUAD> palette;
    // May be fewer than the palette holds: the cube's palette goes on after its last cube entry.
    int entries;  // the entries the mapping chooses from
};
const PaletteCase kColourPalettes[] = {
    {"sixteen colours", SixteenColourPalette(), 16},
    {"colour cube", ColourCubePalette(), kColourCubeEntries},
    {"Palm table", PalmColourTable(), 256},
};

TEST(PaletteMapTest, EachEntryMapsToItselfOrToTheFirstEntryOfItsColour) {
    for (const PaletteCase& c : kColourPalettes) {
        SCOPED_TRACE(c.name);
        // Cutting the span to the entries in use is one way to limit the choice; the lookup test
        // below passes a list of indices instead.
        const PaletteMap map(c.palette.first(c.entries), PaletteMap::Match::NearestColour);
        for (int i = 0; i < c.entries; ++i) {
            // A palette may hold the same colour twice, and then the earlier index is the right
            // answer. The search stops at i at the latest.
            int first = 0;
            while (!(c.palette[first] == c.palette[i])) ++first;
            EXPECT_EQ(map.Map(Colour(c.palette[i])), first) << "index " << i;
        }
    }
}

// Random colours, every colour of a coarse grid, and the corners of the lookup's cells, where a
// cut-down list of entries would slip first.
std::vector<uint32_t> SampleColours() {
    // The fixed seed yields the same colours on every run, so a disagreement can be repeated.
    std::mt19937 random(7);
    std::vector<uint32_t> colours;
    for (int i = 0; i < 100000; ++i) colours.push_back(random() & 0xFFFFFF);
    // Steps of 15 reach 255 exactly, since 17 * 15 = 255, so both ends of each component are
    // included.
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 15)
            for (int b = 0; b < 256; b += 15) colours.push_back(Rgb(r, g, b));
    // Red takes the lowest value of each 16-wide band and green the highest, while blue's step of
    // 17 moves one place further within its band each time.
    for (int r = 0; r < 256; r += 16)
        for (int g = 15; g < 256; g += 16)
            for (int b = 0; b < 256; b += 17) colours.push_back(Rgb(r, g, b));
    return colours;
}

// Map and MapRow against the full search, the first few disagreements shown.
void ExpectFullSearch(const PaletteMap& map, const std::vector<uint32_t>& colours,
                      const std::function<uint8_t(uint32_t)>& fullSearch) {
    // One MapRow call covers all the samples, so the row version is checked against the same
    // expected values as Map.
    std::vector<uint8_t> row(colours.size());
    map.MapRow(colours.data(), row.data(), colours.size());
    int wrong = 0;
    for (size_t i = 0; i < colours.size(); ++i) {
        const uint8_t expected = fullSearch(colours[i]);
        // The short circuit counts a colour only when it disagrees; the count goes on past five
        // although printing stops, and the final check reports the total.
        if ((map.Map(colours[i]) != expected || row[i] != expected) && ++wrong <= 5)
            ADD_FAILURE() << std::hex << "colour " << colours[i] << ": " << int(map.Map(colours[i])) << " and "
                          << int(row[i]) << " against " << int(expected);
    }
    EXPECT_EQ(wrong, 0);
}

TEST(PaletteMapTest, TheLookupAgreesWithAFullSearch) {
    const std::vector<uint32_t> colours = SampleColours();
    for (const PaletteCase& c : kColourPalettes) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> choices = FirstIndices(c.entries);
        // The whole palette is passed with a list of the allowed indices, so the results keep the
        // palette's own numbering.
        const PaletteMap map(c.palette, PaletteMap::Match::NearestColour, choices);
        ExpectFullSearch(map, colours, [&](uint32_t rgb) { return FullSearch(c.palette, choices, rgb); });
    }
    // The order of these lists matters, because the first one listed wins a tie in both the map
    // and the search.
    for (std::span<const uint8_t> choices : {std::span<const uint8_t>(kFourGreyIndices), std::span<const uint8_t>(kBlackWhiteIndices)}) {
        SCOPED_TRACE(testing::Message() << choices.size() << " greys");
        const PaletteMap map(SixteenColourPalette(), PaletteMap::Match::NearestLuma, choices);
        ExpectFullSearch(map, colours, [&](uint32_t rgb) { return FullLumaSearch(SixteenColourPalette(), choices, rgb); });
    }
}

TEST(PaletteMapTest, TheCubeTakesEachComponentsNearestLevelAndNeverItsZeroTail) {
    const PaletteMap map{std::span(ColourCubePalette()).first(kColourCubeEntries), PaletteMap::Match::NearestColour};
    // Component value → cube step; the levels are 0, 41, 82, 123, 164, 255.
    struct Level {
        int value, step;
    };
    // The values sit on either side of each midpoint. Between 0 and 41 it is 20.5, so 20 stays at
    // step 0 and 21 goes to 1; between 164 and 255 it is 209.5, which parts 209 from 210.
    const Level levels[] = {{0, 0}, {20, 0}, {21, 1}, {41, 1}, {61, 1}, {62, 2}, {102, 2}, {103, 3},
                            {143, 3}, {144, 4}, {209, 4}, {210, 5}, {255, 5}};
    // Trying every combination shows that the three components are settled independently; 21, 62,
    // 255 gives 36 * 1 + 6 * 2 + 5 = 53.
    for (const Level& r : levels)
        for (const Level& g : levels)
            for (const Level& b : levels)
                ASSERT_EQ(map.Map(Rgb(r.value, g.value, b.value)), 36 * r.step + 6 * g.step + b.step)
                    << r.value << "," << g.value << "," << b.value;
    // The zero entries after the cube repeat its black, so even a map over all 256 never takes them.
    const PaletteMap whole(ColourCubePalette(), PaletteMap::Match::NearestColour);
    // The stride changes all three components at once and samples 18 colours from black to nearly
    // white. Black itself ties with the tail, and entry 0 wins because it comes first.
    for (uint32_t rgb = 0; rgb < 0x1000000; rgb += 0x000F0F07) ASSERT_LT(whole.Map(rgb), kColourCubeEntries);
}

TEST(PaletteMapTest, GreysGoByLumaToWhiteLightGreyDarkGreyAndBlack) {
    // The same colours go through both maps, one choosing among four greys and the other between
    // white and black alone.
    const PaletteMap grey(SixteenColourPalette(), PaletteMap::Match::NearestLuma, kFourGreyIndices);
    const PaletteMap blackWhite(SixteenColourPalette(), PaletteMap::Match::NearestLuma, kBlackWhiteIndices);
    struct Case {
        const char* name;
        uint32_t rgb;
        uint8_t grey, blackWhite;  // luma in parentheses
    };
    // The greys have lumas 255, 192, 128 and 0, so the borders lie at 223.5, 160 and 64. Luma 64
    // is equally far from 128 and 0 and goes to dark grey, which is listed before black. With only
    // two choices the border is 127.5, so 128 becomes white.
    const Case cases[] = {
        {"white", Rgb(255, 255, 255), 0, 0},
        {"light grey", Rgb(192, 192, 192), 1, 0},
        {"dark grey", Rgb(128, 128, 128), 2, 0},  // 128 is nearer white than black
        {"black", Rgb(0, 0, 0), 3, 3},
        {"red (76.2)", Rgb(255, 0, 0), 2, 3},
        {"green (149.7)", Rgb(0, 255, 0), 2, 0},
        {"blue (29.1)", Rgb(0, 0, 255), 3, 3},
        {"yellow (225.9)", Rgb(255, 255, 0), 0, 0},
        {"cyan (178.8)", Rgb(0, 255, 255), 1, 0},
        {"magenta (105.3)", Rgb(255, 0, 255), 2, 3},
        {"the 16-colour cyan (170.0)", Rgb(0, 240, 255), 1, 0},
        {"just under the white/light midpoint (223.0)", Rgb(223, 223, 223), 1, 0},
        {"the dark/black midpoint (64): the first listed", Rgb(64, 64, 64), 2, 3},
        {"just under it (63.6)", Rgb(63, 64, 63), 3, 3},
        {"the light/dark midpoint (160): the first listed", Rgb(160, 160, 160), 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(grey.Map(c.rgb), c.grey) << c.name;
        EXPECT_EQ(blackWhite.Map(c.rgb), c.blackWhite) << c.name;
    }
}

TEST(PaletteMapTest, AlphaIsNotLookedAt) {
    const PaletteMap map(SixteenColourPalette(), PaletteMap::Match::NearestColour);
    // The top byte is set in one colour and clear in the other, and both must give red's index.
    EXPECT_EQ(map.Map(0xFFFF0000), 13);
    EXPECT_EQ(map.Map(0x00FF0000), 13);
}

}  // namespace
