// Bitmaps as QImages: every depth's pixels land upright with their palette's colours.
#include <gtest/gtest.h>

#include <vector>

#include "dib_qimage.h"
#include "palettes.h"

namespace {

TEST(DibQImageTest, PaletteBitmapsOfEachDepthAndOrder) {
    // A positive height stores the rows bottom-up, a negative one top-down; both must give the
    // same upright 5 x 3 image.
    for (int bits : {1, 2, 4, 8})
        for (int height : {3, -3}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, height " << height);
            std::vector<RGBQUAD> palette(DibPaletteEntries(bits));
            // RGBQUAD lists blue, green, red. The three channels run differently, so a swapped
            // pair shows up.
            for (size_t i = 0; i < palette.size(); ++i)
                palette[i] = RGBQUAD{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 0};
            Dib dib = *Dib::Create(5, height, bits, palette);
            const int top = int(palette.size()) - 1;
            dib.SetIndex(0, 0, static_cast<uint8_t>(top));  // top left
            dib.SetIndex(4, 2, 1);                           // bottom right
            const QImage image = DibToQImage(dib);
            ASSERT_EQ(image.size(), QSize(5, 3));
            EXPECT_EQ(image.format(), QImage::Format_RGB32);
            // With 8 bits top is 255: red is 1785 & 0xFF = 249, green 0 and blue 255.
            EXPECT_EQ(image.pixel(0, 0), qRgb(top * 7 & 0xFF, 255 - top, top));
            EXPECT_EQ(image.pixel(4, 2), qRgb(7, 254, 1));
            // A pixel nobody set has index 0, whose entry is pure green.
            EXPECT_EQ(image.pixel(2, 1), qRgb(0, 255, 0));
        }
}

TEST(DibQImageTest, EveryPixelOfARowTakesItsOwnIndexWhateverTheWidth) {
    // Widths that end a row inside a byte, on a byte, and inside the row's padding.
    for (int bits : {1, 2, 4, 8})
        for (int width : {1, 3, 5, 8, 13, 33}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, width " << width);
            std::vector<RGBQUAD> palette(DibPaletteEntries(bits));
            for (size_t i = 0; i < palette.size(); ++i)
                palette[i] = RGBQUAD{uint8_t(i * 3), uint8_t(i), uint8_t(255 - i), 0};
            Dib dib = *Dib::Create(width, 4, bits, palette);
            // With 1 bit, x * 7 alone would just alternate and make all full bytes of a row alike;
            // x / 3 turns the top row into 0, 1, 0, 0, 1, 0, so a misplaced byte is noticed.
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < width; ++x)
                    dib.SetIndex(x, y, uint8_t((x * 7 + y * 3 + x / 3) % palette.size()));
            // Into an image that held another picture of another size first.
            QImage image = DibToQImage(*Dib::Create(2, 9, 8, std::vector<RGBQUAD>(256)));
            // The old 2 x 9 size and pixels must both be gone afterwards.
            DibToQImage(dib, image);
            ASSERT_EQ(image.size(), QSize(width, 4));
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < width; ++x) {
                    const RGBQUAD& q = palette[dib.Index(x, y)];
                    ASSERT_EQ(image.pixel(x, y), qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue)) << x << "," << y;
                }
        }
}

TEST(DibQImageTest, APictureOfTheSameSizeReplacesThePreviousOneInPlace) {
    Dib first = *Dib::Create(6, 2, 4, SixteenColourPalette());
    Dib second = *Dib::Create(6, 2, 4, SixteenColourPalette());
    // Only this row differs between the two bitmaps, so a row left over from the first would show
    // as red.
    for (int x = 0; x < 6; ++x) first.SetIndex(x, 1, 13);
    QImage image = DibToQImage(first);
    // constBits does not detach the image; bits could copy shared pixels and change the very
    // address under test.
    const uchar* pixels = image.constBits();
    DibToQImage(second, image);
    // The same address means the buffer was reused, not allocated anew.
    EXPECT_EQ(image.constBits(), pixels);
    EXPECT_TRUE(image == DibToQImage(second));
    EXPECT_EQ(image.pixel(3, 1), qRgb(255, 255, 255));
}

TEST(DibQImageTest, TheSixteenColourPaletteAsPainted) {
    Dib dib = *Dib::Create(16, 1, 4, SixteenColourPalette());
    for (int i = 0; i < 16; ++i) dib.SetIndex(i, 0, static_cast<uint8_t>(i));
    const QImage image = DibToQImage(dib);
    // Index 0 is white in this palette, so a zeroed bitmap is a white one.
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(7, 0), qRgb(0, 240, 255));
    EXPECT_EQ(image.pixel(13, 0), qRgb(255, 0, 0));
}

TEST(DibQImageTest, SixteenAndTwentyFourBitPixels) {
    Dib dib16 = *Dib::Create(2, 1, 16, {});
    // 0 11111 00000 10000: red 31, green 0, blue 16.
    dib16.Row(0)[2] = 0x10;
    // The low byte comes first, so the two bytes make 0x7C10; offset 2 is the second pixel.
    dib16.Row(0)[3] = 0x7C;
    // Five bits are widened to the full range: 31 gives 255, and 16 gives 132 (16 * 255 / 31 =
    // 131.6), where a plain shift would give 128.
    EXPECT_EQ(DibToQImage(dib16).pixel(1, 0), qRgb(255, 0, 132));

    Dib dib24 = *Dib::Create(2, 2, 24, {});
    uint8_t* top = dib24.Row(0);
    // Three bytes a pixel, so the second one starts at byte 3.
    top[3] = 10, top[4] = 20, top[5] = 30;  // blue, green, red
    const QImage image = DibToQImage(dib24);
    EXPECT_EQ(image.pixel(1, 0), qRgb(30, 20, 10));
    EXPECT_EQ(image.pixel(1, 1), qRgb(0, 0, 0));
}

}  // namespace
