// The slide picture decoder: each depth, the packed grey form, short and oversize data, bad headers.
#include <gtest/gtest.h>

#include "deck_test_support.h"
#include "show_commands.h"
#include "slide_image.h"

namespace {

Bytes Picture(int width, int height, int bitCount, uint32_t compression, size_t palette, const Bytes& pixels) {
    // The slide number is 0 because it is thrown away: the two bytes it takes are cut off below,
    // as the decoder is given the data from the bitmap header on.
    Bytes payload = ImagePayload(0, width, height, bitCount, compression, palette, pixels);
    return Bytes(payload.begin() + 2, payload.end());
}

Bytes Header(uint32_t size, int width, int height, uint16_t planes, uint16_t bitCount) {
    // Starts from a well-formed header without palette or pixels, and then spoils single fields.
    Bytes bytes = Picture(width, height, bitCount, 0, 0, {});
    // Only the low byte is replaced, since the upper three of a size of 40 are already zero.
    bytes[0] = BYTE(size);
    // The plane count is at offset 12, after the size, width and height of four bytes each.
    bytes[12] = BYTE(planes);
    return bytes;
}

}  // namespace

TEST(DecodeSlideImage, PackedGreyBytesExpandToTwoNibblePairs) {
    uint8_t out[2];
    // 0xE4 is 11 10 01 00 in pairs. Each pair becomes a nibble, the highest first: 3 2 for the
    // first byte and 1 0 for the second.
    ExpandTwoBitByte(0xE4, out);
    EXPECT_EQ(out[0], 0x32);
    EXPECT_EQ(out[1], 0x10);
    ExpandTwoBitByte(0x1B, out);  // 00 01 10 11
    EXPECT_EQ(out[0], 0x01);
    EXPECT_EQ(out[1], 0x23);
}

struct DecodeCase {
    // Also used as the test's name by the suite below, so it has to be unique and made of letters
    // and digits only.
    const char* name;
    Bytes bytes;
    // Separates bad data from no data: the empty input gives no bitmap either, yet does not count
    // as garbled.
    bool garbled;
    int width, height, bitCount;
    Bytes bits;  // the bitmap's whole pixel memory in storage order
};

// GoogleTest finds this through the argument's namespace, so it has to stand beside DecodeCase.
// Without it a failure would print the struct's raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, GivesTheBitmapItsBytesDescribe) {
    const DecodeCase& c = GetParam();
    SlideImageResult result = DecodeSlideImage(c.bytes);
    EXPECT_EQ(result.garbled, c.garbled);
    // No bits and no width in the row mean that no bitmap may come back, whether the input was
    // empty or garbled.
    if (c.bits.empty() && c.width == 0) {
        EXPECT_EQ(result.bitmap, nullptr);
        return;
    }
    ASSERT_NE(result.bitmap, nullptr);
    EXPECT_EQ(result.bitmap->Width(), c.width);
    EXPECT_EQ(result.bitmap->Height(), c.height);
    EXPECT_EQ(result.bitmap->BitCount(), c.bitCount);
    // Zero for the packed cases too, since their pixels have been expanded to plain 4-bit ones.
    EXPECT_EQ(result.bitmap->Header().biCompression, 0u);
    const auto bits = result.bitmap->Bits();
    // Compares the row padding as well, so bytes missing from short data must be zero there and
    // not left over.
    EXPECT_EQ(Bytes(bits.begin(), bits.end()), c.bits);
}

// Rows are padded to four bytes: three 4-bit pixels need two bytes but take four, so Colour4 has
// eight for its two rows. TopDown's height of -2 becomes 2 with the bytes left in order. The limit
// and zero-width cases use 24 bits, so that a missing palette cannot be the reason they are
// refused. PaletteCut has 255 of its 256 entries.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeTable,
    ::testing::Values(
        DecodeCase{"Empty", {}, false, 0, 0, 0, {}},
        // 8 pixels of 2 bits: two bytes of input, one 4-byte row of 4-bit pixels.
        DecodeCase{"PackedGrey", Picture(8, 1, 4, SHOW_COMPRESSION_TWO_BIT, 16, {0xE4, 0x1B, 0xFF, 0xFF}), false,
                   8, 1, 4, {0x32, 0x10, 0x01, 0x23}},
        // Packed data past the bitmap is ignored.
        DecodeCase{"PackedGreyTooLong", Picture(8, 1, 4, SHOW_COMPRESSION_TWO_BIT, 16, {0xE4, 0xE4, 0xE4, 0xE4, 0xE4}),
                   false, 8, 1, 4, {0x32, 0x10, 0x32, 0x10}},
        DecodeCase{"PackedGreyShort", Picture(8, 2, 4, SHOW_COMPRESSION_TWO_BIT, 16, {0xE4}), false, 8, 2, 4,
                   {0x32, 0x10, 0, 0, 0, 0, 0, 0}},
        DecodeCase{"Colour4", Picture(3, 2, 4, 0, 16, {0x12, 0x30, 0, 0, 0x45, 0x60, 0, 0}), false, 3, 2, 4,
                   {0x12, 0x30, 0, 0, 0x45, 0x60, 0, 0}},
        DecodeCase{"Colour8Short", Picture(2, 2, 8, 0, 256, {7, 8, 0, 0, 9}), false, 2, 2, 8,
                   {7, 8, 0, 0, 9, 0, 0, 0}},
        DecodeCase{"Colour8TooLong", Picture(1, 1, 8, 0, 256, {1, 2, 3, 4, 5, 6}), false, 1, 1, 8, {1, 2, 3, 4}},
        DecodeCase{"TopDown", Picture(1, -2, 8, 0, 256, {1, 0, 0, 0, 2, 0, 0, 0}), false, 1, 2, 8,
                   {1, 0, 0, 0, 2, 0, 0, 0}},
        // Sixteen and 24 bits per pixel carry no palette: the pixels follow the header.
        DecodeCase{"Rgb24NoPalette", Picture(1, 1, 24, 0, 0, {0xAA, 0xBB, 0xCC, 0}), false, 1, 1, 24,
                   {0xAA, 0xBB, 0xCC, 0}},
        DecodeCase{"Rgb16NoPalette", Picture(2, 1, 16, 0, 0, {1, 2, 3, 4}), false, 2, 1, 16, {1, 2, 3, 4}},
        DecodeCase{"ShortHeader", Bytes(39, 0), true, 0, 0, 0, {}},
        DecodeCase{"HeaderSize", Header(12, 1, 1, 1, 8), true, 0, 0, 0, {}},
        DecodeCase{"Planes", Header(40, 1, 1, 2, 8), true, 0, 0, 0, {}},
        DecodeCase{"BitCount", Header(40, 1, 1, 1, 3), true, 0, 0, 0, {}},
        DecodeCase{"ZeroWidth", Header(40, 0, 1, 1, 24), true, 0, 0, 0, {}},
        DecodeCase{"WideBeyondLimit", Header(40, 4097, 1, 1, 24), true, 0, 0, 0, {}},
        DecodeCase{"TallBeyondLimit", Header(40, 1, -4097, 1, 24), true, 0, 0, 0, {}},
        DecodeCase{"PaletteCut", Picture(1, 1, 8, 0, 255, {}), true, 0, 0, 0, {}},
        // The packed marker lays out a 4-bit bitmap only.
        DecodeCase{"PackedEightBit", Picture(4, 1, 8, SHOW_COMPRESSION_TWO_BIT, 256, {0xE4}), true, 0, 0, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });
