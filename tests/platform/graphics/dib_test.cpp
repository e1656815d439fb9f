// Bitmaps: layout of rows and pixels, the header as sent, and the checked parse of received bytes.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "dib.h"
#include "palettes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Spreads the greys evenly from 0 to 255: 2 bits give 0, 85, 170, 255 and 4 bits go up in steps of
// 17. Depths without a palette yield an empty vector, as the loop doesn't run.
std::vector<RGBQUAD> GreyRamp(int bits) {
    std::vector<RGBQUAD> palette(DibPaletteEntries(bits));
    for (size_t i = 0; i < palette.size(); ++i) {
        // The max keeps the divisor from being 0 if there were a single entry.
        const uint8_t v = static_cast<uint8_t>(i * 255 / std::max<size_t>(1, palette.size() - 1));
        palette[i] = RGBQUAD{v, v, v, 0};
    }
    return palette;
}

TEST(DibTest, StrideAndSizeFollowTheBitCountAndWidth) {
    struct Case {
        int width, height, bits;
        size_t stride;
    };
    // Rows are padded to whole 4-byte units. 228 pixels of 4 bits are 114 bytes, stored as 116; 33
    // pixels of 1 bit need a second unit, hence 8; 3 pixels of 24 bits are 9 bytes, stored as 12.
    for (const Case& c : {Case{228, 171, 4, 116}, Case{228, 171, 8, 228}, Case{500, 375, 8, 500}, Case{500, 375, 4, 252},
                          Case{1, 1, 1, 4}, Case{33, 2, 1, 8}, Case{17, 3, 2, 8}, Case{3, 2, 24, 12}, Case{3, 2, 16, 8}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "@" + std::to_string(c.bits));
        std::optional<Dib> dib = Dib::Create(c.width, c.height, c.bits, GreyRamp(c.bits));
        ASSERT_TRUE(dib);
        EXPECT_EQ(dib->Stride(), c.stride);
        EXPECT_EQ(dib->Bits().size(), c.stride * c.height);
        EXPECT_EQ(dib->Header().biSizeImage, c.stride * c.height);
        EXPECT_EQ(dib->Palette().size(), DibPaletteEntries(c.bits));
    }
}

TEST(DibTest, ANewBitmapIsZeroedAndRefusesWhatAParseWouldRefuse) {
    std::optional<Dib> dib = Dib::Create(228, 171, 4, SixteenColourPalette());
    ASSERT_TRUE(dib);
    for (uint8_t byte : dib->Bits()) ASSERT_EQ(byte, 0);

    // Each refusal breaks one rule: a width of zero, a side past 4096 in either direction of
    // height, an unsupported depth, or too few palette entries. The last call sits exactly on the
    // limits and must pass.
    EXPECT_FALSE(Dib::Create(0, 10, 4, SixteenColourPalette()));
    EXPECT_FALSE(Dib::Create(4097, 10, 4, SixteenColourPalette()));
    EXPECT_FALSE(Dib::Create(10, -4097, 4, SixteenColourPalette()));
    EXPECT_FALSE(Dib::Create(10, 10, 3, GreyRamp(3)));
    EXPECT_FALSE(Dib::Create(10, 10, 8, SixteenColourPalette())) << "a palette short of the bit count";
    EXPECT_TRUE(Dib::Create(4096, -4096, 1, GreyRamp(1)));
}

TEST(DibTest, RowsAreCountedFromTheTopWhateverTheStorageOrder) {
    for (int height : {3, -3}) {
        std::optional<Dib> dib = Dib::Create(8, height, 8, GreyRamp(8));
        ASSERT_TRUE(dib);
        dib->SetIndex(0, 0, 7);  // the picture's top row
        // A positive height stores the bottom row first, so the top of three rows begins at 2 * 8
        // = byte 16; with -3 it begins at byte 0.
        const size_t stored = height > 0 ? 2 * dib->Stride() : 0;
        EXPECT_EQ(dib->Bits()[stored], 7) << "height " << height;
        EXPECT_EQ(dib->Row(0), dib->Bits().data() + stored);
    }
}

TEST(DibTest, PixelsOfEachDepthSitLeftmostInTheHighBits) {
    struct Case {
        int bits;
        std::vector<uint8_t> indices;
        Bytes row;
    };
    // The first pixel takes the highest bits. At 1 bit, 1 0 1 1 0 0 0 1 packs to 0xB1 and the
    // ninth pixel alone to 0x80; at 2 bits, 3 2 1 0 is 11 10 01 00, or 0xE4; at 4 bits a lone 15
    // fills the upper half as 0xF0.
    for (const Case& c : {Case{1, {1, 0, 1, 1, 0, 0, 0, 1, 1}, {0xB1, 0x80}},
                          Case{2, {3, 2, 1, 0, 1}, {0xE4, 0x40}},
                          Case{4, {0, 1, 2, 3, 15}, {0x01, 0x23, 0xF0}},
                          Case{8, {9, 200}, {9, 200}}}) {
        SCOPED_TRACE(c.bits);
        std::optional<Dib> dib = Dib::Create(static_cast<int>(c.indices.size()), 1, c.bits, GreyRamp(c.bits));
        ASSERT_TRUE(dib);
        for (size_t x = 0; x < c.indices.size(); ++x) dib->SetIndex(static_cast<int>(x), 0, c.indices[x]);
        // Compares only the bytes that hold pixels, leaving out the row's padding.
        EXPECT_EQ(Bytes(dib->Row(0), dib->Row(0) + c.row.size()), c.row);
        // Reading back after all writes also shows that setting one pixel leaves its neighbours in
        // the same byte alone.
        for (size_t x = 0; x < c.indices.size(); ++x) EXPECT_EQ(dib->Index(static_cast<int>(x), 0), c.indices[x]);
    }
}

TEST(DibTest, InfoBytesAreTheLittleEndianHeaderThenBlueGreenRedZero) {
    std::optional<Dib> dib = Dib::Create(228, -171, 4, SixteenColourPalette());
    ASSERT_TRUE(dib);
    const Bytes info = dib->InfoBytes();
    // 40 header bytes plus 16 entries of 4 bytes.
    ASSERT_EQ(info.size(), 104u);
    const Bytes head(info.begin(), info.begin() + 24);
    // 0xE4 is the width 228. The height keeps its sign: -171 is 0xFFFFFF55, sent lowest byte
    // first. The image size is 116 * 171 = 19836, or 0x4D7C.
    EXPECT_EQ(head, (Bytes{40, 0, 0, 0, 0xE4, 0, 0, 0, 0x55, 0xFF, 0xFF, 0xFF, 1, 0, 4, 0, 0, 0, 0, 0, 0x7C, 0x4D, 0, 0}));
    // Entry 7 is red 0, green 240, blue 255.
    EXPECT_EQ(Bytes(info.begin() + 40 + 28, info.begin() + 40 + 32), (Bytes{255, 240, 0, 0}));
}

// A received bitmap: header fields, then the palette and pixel bytes.
Bytes Received(int32_t width, int32_t height, uint16_t bits, size_t paletteEntries, size_t pixelBytes,
               uint32_t size = 40, uint16_t planes = 1, uint32_t compression = 0) {
    // The buffer has room for a 40-byte header whatever the size field claims, so a test can put a
    // wrong value in one field and leave the rest in order. Fields not written below stay zero.
    Bytes b(40 + 4 * paletteEntries + pixelBytes, 0);
    // memcpy writes the host's byte order, so these bytes form the little-endian header only on a
    // little-endian host.
    std::memcpy(&b[0], &size, 4);
    std::memcpy(&b[4], &width, 4);
    std::memcpy(&b[8], &height, 4);
    std::memcpy(&b[12], &planes, 2);
    std::memcpy(&b[14], &bits, 2);
    std::memcpy(&b[16], &compression, 4);
    for (size_t i = 0; i < paletteEntries; ++i) b[40 + 4 * i + 2] = static_cast<uint8_t>(i);  // red = index
    // The set high bit keeps each pixel byte nonzero, so received data can be told from zero fill.
    // The low bits count up, and the values repeat after 128 bytes.
    for (size_t i = 0; i < pixelBytes; ++i) b[40 + 4 * paletteEntries + i] = static_cast<uint8_t>(0x80 | i);
    return b;
}

TEST(DibTest, ParseTakesGoodHeadersAndNamesWhatIsWrongWithBadOnes) {
    struct Case {
        const char* name;
        Bytes bytes;
        DibError error;
    };
    // Pixel data may be missing altogether, and a compression value of 20 is accepted, but the
    // palette must be complete. The 39 zero bytes also carry a header size of 0, so the length has
    // to be checked before the fields. INT32_MIN has no positive counterpart in 32 bits, so the
    // height check must cope without simply negating it.
    const Case cases[] = {
        {"4-bit, whole", Received(228, 171, 4, 16, 116 * 171), DibError::None},
        {"8-bit top-down", Received(500, -375, 8, 256, 500 * 375), DibError::None},
        {"1-bit, no pixels", Received(8, 8, 1, 2, 0), DibError::None},
        {"2-bit", Received(5, 2, 2, 4, 4), DibError::None},
        {"24-bit takes no palette", Received(3, 2, 24, 0, 24), DibError::None},
        {"16-bit takes no palette", Received(3, 2, 16, 0, 16), DibError::None},
        {"DeckServe's grey marker", Received(8, 2, 4, 16, 4, 40, 1, 20), DibError::None},
        {"largest", Received(4096, -4096, 1, 2, 0), DibError::None},
        {"nothing", Bytes{}, DibError::ShortHeader},
        {"39 bytes", Bytes(39, 0), DibError::ShortHeader},
        {"header size 12", Received(8, 8, 4, 16, 0, 12), DibError::HeaderSize},
        {"header size 124", Received(8, 8, 4, 16, 0, 124), DibError::HeaderSize},
        {"no planes", Received(8, 8, 4, 16, 0, 40, 0), DibError::Planes},
        {"two planes", Received(8, 8, 4, 16, 0, 40, 2), DibError::Planes},
        {"0 bits", Received(8, 8, 0, 1, 0), DibError::BitCount},
        {"3 bits", Received(8, 8, 3, 8, 0), DibError::BitCount},
        {"32 bits", Received(8, 8, 32, 0, 0), DibError::BitCount},
        {"width 0", Received(0, 8, 4, 16, 0), DibError::Width},
        {"width -1", Received(-1, 8, 4, 16, 0), DibError::Width},
        {"width 4097", Received(4097, 8, 4, 16, 0), DibError::Width},
        {"height 0", Received(8, 0, 4, 16, 0), DibError::Height},
        {"height 4097", Received(8, 4097, 4, 16, 0), DibError::Height},
        {"height -4097", Received(8, -4097, 4, 16, 0), DibError::Height},
        {"most negative height", Received(8, INT32_MIN, 4, 16, 0), DibError::Height},
        {"palette one entry short", Received(8, 8, 4, 15, 0), DibError::ShortPalette},
        {"8-bit with a 16-entry palette", Received(8, 8, 8, 16, 0), DibError::ShortPalette},
        {"palette cut mid-entry", [] { Bytes b = Received(8, 8, 1, 2, 0); b.pop_back(); return b; }(), DibError::ShortPalette},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Exactly the bytes given, so a read past them shows under the address sanitizer.
        std::vector<uint8_t> exact(c.bytes);
        DibParse parse = ParseDib(exact);
        EXPECT_EQ(parse.error, c.error);
        // A bitmap comes back exactly when there is no error.
        EXPECT_EQ(parse.bitmap.has_value(), c.error == DibError::None);
    }
}

TEST(DibTest, ParsedPixelsFillTheBitmapAndShortDataLeavesTheRestZero) {
    const size_t stride = 4, rows = 3;  // 8 pixels of 4 bits
    // No data, a row and one byte, exactly the 12 bytes needed, and 9 too many.
    for (size_t given : {size_t{0}, size_t{5}, stride * rows, stride * rows + 9}) {
        SCOPED_TRACE(given);
        const Bytes bytes = Received(8, 3, 4, 16, given, 40, 1, 20);
        DibParse parse = ParseDib(bytes);
        ASSERT_TRUE(parse.bitmap);
        const Dib& dib = *parse.bitmap;
        EXPECT_EQ(dib.Header().biCompression, BI_RGB) << "the bitmap is stored uncompressed";
        // Received puts the index in an entry's third byte, which is red.
        EXPECT_EQ(dib.Palette()[9], (RGBQUAD{0, 0, 9, 0}));
        // The size follows from the header, not from the data, so surplus bytes are dropped.
        ASSERT_EQ(dib.Bits().size(), stride * rows);
        // With 5 bytes given, the first five are 0x80 to 0x84 and the other seven stay zero.
        for (size_t i = 0; i < dib.Bits().size(); ++i)
            EXPECT_EQ(dib.Bits()[i], i < given ? (0x80 | i) : 0) << "byte " << i;
        // Stored bottom-up: the first bytes are the picture's last row.
        if (given >= stride) {
            EXPECT_EQ(dib.Row(2)[0], 0x80);
        }
    }
}

TEST(DibTest, ParseBitmapInfoShowsTheReceivedCompressionAndThePixelBytes) {
    const Bytes bytes = Received(8, 2, 4, 16, 4, 40, 1, 20);
    BitmapInfoView info;
    ASSERT_EQ(ParseBitmapInfo(bytes, info), DibError::None);
    // The value is shown as it arrived, whereas ParseDib sets BI_RGB in the bitmap it stores.
    EXPECT_EQ(info.header.biCompression, 20u);
    EXPECT_EQ(info.palette.size(), 16u);
    ASSERT_EQ(info.pixelData.size(), 4u);
    // The pixel data points into the input itself, after 40 + 16 * 4 = 104 bytes, so the input
    // must outlive this view.
    EXPECT_EQ(info.pixelData.data(), bytes.data() + 104);
}

TEST(DibTest, InfoBytesAndBitsParseBackToTheSameBitmap) {
    // A width of 13 at 8 bits leaves 3 padding bytes in each 16-byte row, and the negative height
    // must survive the trip too.
    std::optional<Dib> dib = Dib::Create(13, -7, 8, ColourCubePalette());
    ASSERT_TRUE(dib);
    // x * 7 + y gives each of the 91 pixels its own index, 0 to 90, so swapped rows or columns
    // would show.
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x) dib->SetIndex(x, y, static_cast<uint8_t>(x * 7 + y));
    Bytes bytes = dib->InfoBytes();
    bytes.insert(bytes.end(), dib->Bits().begin(), dib->Bits().end());
    DibParse parse = ParseDib(bytes);
    ASSERT_TRUE(parse.bitmap);
    EXPECT_EQ(parse.bitmap->InfoBytes(), dib->InfoBytes());
    // The form with both end iterators also fails when the lengths differ.
    EXPECT_TRUE(std::equal(dib->Bits().begin(), dib->Bits().end(), parse.bitmap->Bits().begin(), parse.bitmap->Bits().end()));
}

}  // namespace
