// Pictures drawn onto palette bitmaps: the fitted rectangle, clearing, bars, scaling and mapping.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "draw_picture.h"
#include "palettes.h"
#include "rgb_image.h"

// GoogleTest finds this by argument-dependent lookup when it prints a failed comparison, so it
// cannot move into the unnamed namespace below.
void PrintTo(const PixelRect& r, std::ostream* os) {
    *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace {

constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00;

// Depth 8 gets the colour cube palette, other depths the sixteen-colour one. A negative height
// makes a top-down bitmap.
Dib Bitmap(int width, int height, int bits) {
    std::optional<Dib> dib = bits == 8 ? Dib::Create(width, height, 8, ColourCubePalette())
                                       : Dib::Create(width, height, bits, SixteenColourPalette());
    return std::move(*dib);
}

// The rows of a bitmap as text, one character per index (0-9, a-f; '+' for higher ones).
std::vector<std::string> Indices(const Dib& dib) {
    std::vector<std::string> rows;
    for (int y = 0; y < dib.Height(); ++y) {
        std::string row;
        for (int x = 0; x < dib.Width(); ++x) {
            const int i = dib.Index(x, y);
            row += i < 16 ? "0123456789abcdef"[i] : '+';
        }
        rows.push_back(row);
    }
    return rows;
}

// Built once and shared by the tests; each colour goes to the nearest of the sixteen entries.
const PaletteMap& Colours16() {
    static const PaletteMap map(SixteenColourPalette(), PaletteMap::Match::NearestColour);
    return map;
}

TEST(DrawPictureTest, FitRectKeepsThePicturesShapeRoundedAndCentred) {
    struct Case {
        const char* name;
        int pictureWidth, pictureHeight;
        PixelRect target, fitted;
    };
    // Right and bottom are exclusive. For 16:9 into 228 x 171 the height is 228 * 9 / 16 = 128.25,
    // so 128; of the 43 rows left, 21 go above and 22 below, giving 21 to 149. The zoomed case
    // works alike from a negative origin: 343 - 257 leaves 86, half of it is 43, and -86 + 43 =
    // -43.
    const Case cases[] = {
        {"same shape", 4, 3, {0, 0, 228, 171}, {0, 0, 228, 171}},
        {"same shape, other size", 1024, 768, {0, 0, 500, 375}, {0, 0, 500, 375}},
        {"16:9 into 4:3: bars top and bottom", 16, 9, {0, 0, 228, 171}, {0, 21, 228, 149}},   // 128.25 → 128
        {"16:9 into 500 x 375", 1600, 900, {0, 0, 500, 375}, {0, 47, 500, 328}},             // 281.25 → 281
        {"4:3 into 16:9: bars left and right", 4, 3, {0, 0, 320, 180}, {40, 0, 280, 180}},
        {"portrait", 3, 4, {0, 0, 228, 171}, {50, 0, 178, 171}},                              // 128.25 → 128
        {"rounds half up", 2, 1, {0, 0, 5, 5}, {0, 1, 5, 4}},                                 // 2.5 → 3
        {"odd bar pixel goes right", 1, 1, {0, 0, 5, 4}, {0, 0, 4, 4}},
        {"odd bar pixel goes down", 3, 1, {0, 0, 3, 4}, {0, 1, 3, 2}},
        {"never thinner than a pixel", 4096, 1, {0, 0, 228, 171}, {0, 85, 228, 86}},
        {"offset target", 4, 3, {10, 20, 30, 50}, {10, 27, 30, 42}},
        {"zoomed target past the bitmap", 16, 9, {-114, -86, 342, 257}, {-114, -43, 342, 214}},  // 256.5 → 257
    };
    for (const Case& c : cases) EXPECT_EQ(FitRect(c.pictureWidth, c.pictureHeight, c.target), c.fitted) << c.name;
}

TEST(DrawPictureTest, FittedDrawingLeavesWhiteBarsAndClearsWhatWasThere) {
    Dib dib = Bitmap(8, 6, 4);
    // Each byte holds two 4-bit pixels of index 13, red, so bars that were not cleared would read
    // "d".
    std::fill(dib.Bits().begin(), dib.Bits().end(), 0xDD);  // a previous slide
    RgbImage wide(4, 1, kRed);
    wide.At(0, 0) = kBlue;
    // 4:1 across 8 pixels is 2 rows high, with 2 rows of bar above and below. Each picture pixel
    // becomes 2 x 2: blue is index 5, red index d.
    ASSERT_TRUE(DrawPictureFitted(dib, wide.View(), {0, 0, 8, 6}, Colours16()));
    EXPECT_EQ(Indices(dib), (std::vector<std::string>{"00000000", "00000000", "55dddddd", "55dddddd", "00000000", "00000000"}));

    RgbImage tall(1, 2, kGreen);
    // 1:2 at height 6 is 3 wide; of the 5 columns left, 2 go left and 3 right. The blue and red of
    // the drawing before must be gone.
    ASSERT_TRUE(DrawPictureFitted(dib, tall.View(), {0, 0, 8, 6}, Colours16()));
    EXPECT_EQ(Indices(dib), (std::vector<std::string>{"00999000", "00999000", "00999000", "00999000", "00999000", "00999000"}));
}

TEST(DrawPictureTest, ShrinkingTakesTheMeanOfEachBlockAndEnlargingRepeatsPixels) {
    // A 4 x 2 picture: a black and white checker on the left, red on the right.
    RgbImage picture(4, 2, kRed);
    picture.At(0, 0) = picture.At(1, 1) = kBlack;
    picture.At(1, 0) = picture.At(0, 1) = kWhite;
    // Matches by brightness and only among kFourGreyIndices, so even red has to come out as a
    // grey.
    const PaletteMap grey(SixteenColourPalette(), PaletteMap::Match::NearestLuma, kFourGreyIndices);

    Dib shrunk = Bitmap(2, 1, 4);
    // Each target pixel covers a 2 x 2 block: two black and two white pixels average to mid grey,
    // while the red block stays red.
    ASSERT_TRUE(DrawPicture(shrunk, picture.View(), {0, 0, 2, 1}, Colours16()));
    EXPECT_EQ(Indices(shrunk), std::vector<std::string>{"2d"}) << "the checker's mean is mid grey";
    ASSERT_TRUE(DrawPicture(shrunk, picture.View(), {0, 0, 2, 1}, grey));
    EXPECT_EQ(Indices(shrunk), std::vector<std::string>{"22"}) << "red's luma is nearest dark grey";

    Dib enlarged = Bitmap(8, 4, 8);
    // Only the cube's own entries are offered, so the rest of the 8-bit palette is never picked.
    const PaletteMap cube{std::span(ColourCubePalette()).first(kColourCubeEntries), PaletteMap::Match::NearestColour};
    ASSERT_TRUE(DrawPicture(enlarged, picture.View(), {0, 0, 8, 4}, cube));
    // The cube has six steps a channel, red counting 36, green 6 and blue 1: red is 5 * 36 = 180,
    // white 180 + 30 + 5 = 215.
    const int black = 0, white = 215, red = 180;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            // Halving x and y gives the source pixel: (2, 1) comes from (1, 0), whose odd sum
            // means white.
            const int expected = x >= 4 ? red : ((x / 2 + y / 2) % 2 == 0 ? black : white);
            EXPECT_EQ(enlarged.Index(x, y), expected) << x << "," << y;
        }
}

TEST(DrawPictureTest, ATargetPastTheBitmapIsCutOffAndTopDownBitmapsAreDrawnUpright) {
    // Four quadrants; the zoomed target shows only the top left one's lower right part.
    RgbImage picture(2, 2, kWhite);
    picture.At(0, 0) = kRed;
    picture.At(1, 0) = kGreen;
    picture.At(0, 1) = kBlue;
    // Rows are stored in opposite orders for the two heights, but must read the same through
    // Index.
    for (int height : {4, -4}) {
        SCOPED_TRACE(height);
        Dib dib = Bitmap(4, height, 4);
        // The target is 8 x 8, so each picture pixel covers 4 x 4. The bitmap starts 2 pixels into
        // it, which leaves 2 x 2 of every colour.
        ASSERT_TRUE(DrawPicture(dib, picture.View(), {-2, -2, 6, 6}, Colours16()));
        EXPECT_EQ(Indices(dib), (std::vector<std::string>{"dd99", "dd99", "5500", "5500"}));
    }
    Dib dib = Bitmap(4, 4, 4);
    // The target's left edge is one past the last column. This still counts as success, and the
    // bitmap is left white.
    ASSERT_TRUE(DrawPicture(dib, picture.View(), {4, 0, 8, 4}, Colours16()));
    EXPECT_EQ(Indices(dib), (std::vector<std::string>(4, "0000"))) << "a target wholly outside draws nothing";
}

TEST(DrawPictureTest, EachPaletteDepthIsPackedInPlace) {
    RgbImage picture(5, 1, kWhite);
    picture.At(0, 0) = kBlack;
    picture.At(3, 0) = kBlack;
    struct Case {
        int bits;
        std::string row;
    };
    // Five pixels fill part of one byte at 1 bit, and spill into a second at 2 bits and a third at
    // 4.
    for (const Case& c : {Case{1, "10010"}, Case{2, "30030"}, Case{4, "30030"}}) {
        SCOPED_TRACE(c.bits);
        std::vector<RGBQUAD> palette(SixteenColourPalette().begin(), SixteenColourPalette().begin() + DibPaletteEntries(c.bits));
        // Black is index 3, beyond a two-entry palette, so entry 1 is made black here.
        if (c.bits == 1) palette[1] = RGBQUAD{0, 0, 0, 0};
        Dib dib = *Dib::Create(5, 1, c.bits, palette);
        ASSERT_TRUE(DrawPicture(dib, picture.View(), {0, 0, 5, 1}, PaletteMap(palette, PaletteMap::Match::NearestColour)));
        EXPECT_EQ(Indices(dib), std::vector<std::string>{c.row});
    }
}

TEST(DrawPictureTest, ABadPictureOrBitmapDrawsNothingAndSaysSo) {
    Dib dib = Bitmap(4, 4, 4);
    // Index 7 everywhere, so the zeros expected below can only come from clearing.
    std::fill(dib.Bits().begin(), dib.Bits().end(), 0x77);
    const std::vector<uint32_t> three(3, kRed);
    // 2 x 2 needs four pixels and gets three.
    EXPECT_FALSE(DrawPicture(dib, {2, 2, three}, {0, 0, 4, 4}, Colours16())) << "fewer pixels than its size";
    EXPECT_EQ(Indices(dib), (std::vector<std::string>(4, "0000"))) << "cleared all the same";
    EXPECT_FALSE(DrawPictureFitted(dib, {0, 0, {}}, {0, 0, 4, 4}, Colours16()));
    Dib rgb = *Dib::Create(4, 4, 24, {});
    // A 24-bit bitmap has no palette indices to write.
    EXPECT_FALSE(DrawPicture(rgb, {1, 1, three}, {0, 0, 4, 4}, Colours16()));
    // Left equals right, so there is nothing to cover. Three pixels for a 1 x 1 picture are more
    // than needed, which is accepted.
    EXPECT_TRUE(DrawPicture(dib, {1, 1, three}, {2, 2, 2, 3}, Colours16())) << "an empty target is no failure";
}

}  // namespace
