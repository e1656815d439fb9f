// The slide image byte for byte: sizes, headers and palettes of each depth code and layout, the
// packing, the zoom rectangle, and what a rendered slide becomes in each format.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "jpeg_picture.h"
#include "palettes.h"
#include "rgb_image.h"
#include "show_commands.h"
#include "slide_encoder.h"

void PrintTo(const PixelRect& r, std::ostream* os) {
    *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t Le32(std::span<const uint8_t> b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t Le16(std::span<const uint8_t> b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

struct LayoutCase {
    const char* name;
    uint8_t format;
    int width, height;
    size_t headerSize, rowBytes, bitmapSize, dataSize;
    uint16_t bitsPerPixel;  // Windows: the bitmap's; Palm: the pixel size sent
    uint32_t marker;        // Windows layout only
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class SlideLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(SlideLayoutTest, SizesAndHeaderAsTheHandheldReadsThem) {
    const LayoutCase& c = GetParam();
    SlideEncoder encoder;
    ASSERT_TRUE(encoder.SetFormat(c.format));
    ASSERT_TRUE(encoder.SetSize(c.width, c.height));
    EXPECT_EQ(encoder.HeaderSize(), c.headerSize);
    EXPECT_EQ(encoder.OutputRowBytes(), c.rowBytes);
    EXPECT_EQ(encoder.BitmapSize(), c.bitmapSize);
    EXPECT_EQ(encoder.DataSize(), c.dataSize);

    RgbImage white(c.width, c.height, 0xFFFFFF);
    ASSERT_TRUE(encoder.DrawSlide(white.View()));
    const std::span<const uint8_t> image = encoder.Image();
    ASSERT_EQ(image.size(), c.headerSize + c.dataSize);
    if (c.format & SLIDE_FORMAT_PALM) {
        const Bytes expected{uint8_t(c.width >> 8), uint8_t(c.width), uint8_t(c.height >> 8), uint8_t(c.height),
                             uint8_t(c.rowBytes >> 8), uint8_t(c.rowBytes), 0, 0, uint8_t(c.bitsPerPixel), 1,
                             0, 0, 0, 0, 0, 0};
        EXPECT_EQ(Bytes(image.begin(), image.begin() + 16), expected);
        return;
    }
    EXPECT_EQ(Le32(image, 0), 40u);
    EXPECT_EQ(int32_t(Le32(image, 4)), c.width);
    EXPECT_EQ(int32_t(Le32(image, 8)), c.height);  // positive: bottom-up
    EXPECT_EQ(Le16(image, 12), 1);
    EXPECT_EQ(Le16(image, 14), c.bitsPerPixel);
    EXPECT_EQ(Le32(image, 16), c.marker);
    EXPECT_EQ(Le32(image, 20), c.bitmapSize);  // the 4- or 8-bit bitmap's, also when packed to 2 bits
    for (size_t at = 24; at < 40; ++at) EXPECT_EQ(image[at], 0) << "byte " << at;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SlideLayoutTest,
    testing::Values(
        LayoutCase{"DefaultsSixteenColours", 0x02, 228, 171, 104, 116, 19836, 19836, 4, 0},
        LayoutCase{"BlackWhiteWindows", 0x00, 228, 171, 104, 116, 19836, 19836, 4, 10},
        LayoutCase{"FourGreysWindows", 0x01, 228, 171, 104, 116, 19836, 9918, 4, 20},
        LayoutCase{"ColourCube", 0x03, 228, 171, 1064, 228, 38988, 38988, 8, 0},
        LayoutCase{"ColourCubeLarge", 0x03, 500, 375, 1064, 500, 187500, 187500, 8, 0},
        LayoutCase{"OddWidthPadsRows", 0x02, 5, 3, 104, 4, 12, 12, 4, 0},
        LayoutCase{"PalmBlackWhite160", 0x10, 160, 120, 16, 20, 9600, 2400, 1, 0},
        LayoutCase{"PalmFourGreys160", 0x11, 160, 120, 16, 40, 9600, 4800, 2, 0},
        LayoutCase{"PalmSixteen160", 0x12, 160, 120, 16, 80, 9600, 9600, 4, 0},
        LayoutCase{"Palm256Colours160", 0x13, 160, 120, 16, 160, 19200, 19200, 8, 0},
        LayoutCase{"PalmSixteen228", 0x12, 228, 171, 16, 114, 19836, 19494, 4, 0},
        LayoutCase{"PalmBlackWhiteOddWidth", 0x10, 17, 2, 16, 4, 24, 8, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SlideEncoderTest, DefaultsAndTheFullDefaultImage) {
    SlideEncoder encoder;
    EXPECT_EQ(encoder.DepthCode(), 2);
    EXPECT_FALSE(encoder.PalmLayout());
    EXPECT_EQ(encoder.Width(), 228);
    EXPECT_EQ(encoder.Height(), 171);
    EXPECT_EQ(encoder.SlideNumber(), -1);
    EXPECT_TRUE(encoder.Image().empty());
    // The first drawing builds the bitmap.
    RgbImage white(4, 3, 0xFFFFFF);
    ASSERT_TRUE(encoder.DrawSlide(white.View()));
    EXPECT_EQ(encoder.Image().size(), 19940u);
}

TEST(SlideEncoderTest, PalettesInTheWindowsHeader) {
    SlideEncoder encoder;
    RgbImage white(4, 3, 0xFFFFFF);
    struct Case {
        uint8_t format;
        std::span<const RGBQUAD> palette;
    };
    for (const Case& c : {Case{0x00, SixteenColourPalette()}, Case{0x02, SixteenColourPalette()},
                          Case{0x03, ColourCubePalette()}}) {
        SCOPED_TRACE(int(c.format));
        ASSERT_TRUE(encoder.SetFormat(c.format));
        ASSERT_TRUE(encoder.DrawSlide(white.View()));
        const std::span<const uint8_t> image = encoder.Image();
        for (size_t i = 0; i < c.palette.size(); ++i) {
            const RGBQUAD& q = c.palette[i];
            ASSERT_EQ(Bytes(image.begin() + 40 + 4 * i, image.begin() + 44 + 4 * i),
                      (Bytes{q.rgbBlue, q.rgbGreen, q.rgbRed, 0}))
                << "entry " << i;
        }
    }
    // The cube fills 216 entries; the rest go out as zeros.
    ASSERT_TRUE(encoder.SetFormat(0x03));
    ASSERT_TRUE(encoder.DrawSlide(white.View()));
    const std::span<const uint8_t> image = encoder.Image();
    EXPECT_EQ(Bytes(image.begin() + 40 + 4 * 53, image.begin() + 44 + 4 * 53), (Bytes{255, 82, 41, 0}));
    EXPECT_EQ(Bytes(image.begin() + 40 + 4 * 216, image.begin() + 1064), Bytes(4 * 40, 0));
}

TEST(SlideEncoderTest, SlideFormatByte) {
    struct Case {
        uint8_t format;
        bool accepted;
        bool jpeg;
        int depth;
        bool palm;
    };
    // In order: each case starts from the format the one before left.
    const Case cases[] = {
        {0x13, true, false, 3, true},  {0x21, true, false, 1, false}, {0xE2, true, false, 2, false},
        {0x10, true, false, 0, true},
        // Codes 4 to 15 have no picture: the whole format is ignored and the last one stays.
        {0x04, false, false, 0, true}, {0x1F, false, false, 0, true}, {0x3C, false, false, 0, true},
        // 0x20 exactly is JPEG; bytes that only share its bit keep the depth rule.
        {0x20, true, true, 0, true},   {0x0C, false, true, 0, true},  {0x24, false, true, 0, true},
        {0x30, true, false, 0, true},  {0x20, true, true, 0, true},   {0xA0, true, false, 0, false},
    };
    SlideEncoder encoder;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.format));
        EXPECT_EQ(encoder.SetFormat(c.format), c.accepted);
        EXPECT_EQ(encoder.Jpeg(), c.jpeg);
        if (c.jpeg) continue;
        EXPECT_EQ(encoder.DepthCode(), c.depth);
        EXPECT_EQ(encoder.PalmLayout(), c.palm);
    }
}

TEST(SlideEncoderTest, SizeLimitsOfEachFormat) {
    struct Case {
        uint8_t format;
        int width, height;
        bool accepted;
        int wantWidth, wantHeight;  // the size held afterwards
    };
    // In order, as a handheld would send them.
    const Case cases[] = {
        {0x02, 2049, 100, false, 228, 171},  {SLIDE_FORMAT_JPEG, 2049, 100, true, 2049, 100},
        {SLIDE_FORMAT_JPEG, 4096, 4096, true, 4096, 4096}, {SLIDE_FORMAT_JPEG, 4097, 10, false, 4096, 4096},
        {SLIDE_FORMAT_JPEG, 10, 4097, false, 4096, 4096},  {SLIDE_FORMAT_JPEG, 0, 10, false, 4096, 4096},
        {SLIDE_FORMAT_JPEG, 1170, 2532, true, 1170, 2532},
        // Back to a palette format, a size only JPEG takes goes back to the default.
        {0x03, 500, 375, true, 500, 375},    {SLIDE_FORMAT_JPEG, 3000, 2000, true, 3000, 2000},
        {0x03, 0, 0, false, 228, 171},       {SLIDE_FORMAT_JPEG, 2048, 2048, true, 2048, 2048},
        {0x12, 0, 0, false, 2048, 2048},
    };
    SlideEncoder encoder;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.format) << ": " << c.width << " x " << c.height);
        ASSERT_TRUE(encoder.SetFormat(c.format));
        EXPECT_EQ(encoder.SetSize(c.width, c.height), c.accepted);
        EXPECT_EQ(encoder.Width(), c.wantWidth);
        EXPECT_EQ(encoder.Height(), c.wantHeight);
    }
}

// A 4:3 slide in four quarters: red, green / blue, yellow.
RgbImage Quarters(int width, int height) {
    RgbImage picture(width, height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.At(x, y) = y < height / 2 ? (x < width / 2 ? 0xFF0000 : 0x00FF00) : (x < width / 2 ? 0x0000FF : 0xFFFF00);
    return picture;
}

// Within JPEG's error at quality 80 on flat colour, a block away from any edge.
constexpr int kJpegError = 12;

TEST(SlideEncoderTest, JpegHeaderAndThePictureDecodedBack) {
    SlideEncoder encoder;
    ASSERT_TRUE(encoder.SetFormat(SLIDE_FORMAT_JPEG));
    ASSERT_TRUE(encoder.SetSize(400, 240));
    // Rendered at its fitted size, 320 x 240 of a 4:3 slide, and placed as the old formats place
    // it: centred, white bars left and right.
    ASSERT_TRUE(encoder.DrawSlide(Quarters(320, 240).View()));
    const std::span<const uint8_t> image = encoder.Image();
    ASSERT_GT(image.size(), SLIDE_JPEG_HEADER_SIZE + 4);
    EXPECT_EQ(Le16(image, 0), 400);
    EXPECT_EQ(Le16(image, 2), 240);
    EXPECT_EQ(Le32(image, 4), image.size() - SLIDE_JPEG_HEADER_SIZE);
    const std::span<const uint8_t> jpeg = image.subspan(SLIDE_JPEG_HEADER_SIZE);
    EXPECT_EQ(Bytes(jpeg.begin(), jpeg.begin() + 2), (Bytes{0xFF, 0xD8}));
    EXPECT_EQ(Bytes(jpeg.end() - 2, jpeg.end()), (Bytes{0xFF, 0xD9}));

    const std::optional<JpegPicture> decoded = DecodeJpeg(jpeg);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 400);
    EXPECT_EQ(decoded->height, 240);
    EXPECT_FALSE(decoded->progressive);
    struct Region {
        const char* name;
        int left, top, right, bottom;
        uint32_t colour;
    };
    // Eight pixels (a block) clear of every edge.
    const Region regions[] = {
        {"left bar", 0, 0, 32, 240, 0xFFFFFF},   {"right bar", 368, 0, 400, 240, 0xFFFFFF},
        {"red", 48, 0, 192, 112, 0xFF0000},      {"green", 208, 0, 352, 112, 0x00FF00},
        {"blue", 48, 128, 192, 240, 0x0000FF},   {"yellow", 208, 128, 352, 240, 0xFFFF00},
    };
    for (const Region& r : regions)
        EXPECT_LE(decoded->MostOff(r.left, r.top, r.right, r.bottom, r.colour), kJpegError) << r.name;

    // A zoom into the red quarter fills the picture with it, as it does in the old formats.
    ASSERT_TRUE(encoder.DrawSlide(Quarters(640, 480).View(), ZoomRequest{40, 0, 160, 120}));
    const std::optional<JpegPicture> zoomed = DecodeJpeg(encoder.Image().subspan(SLIDE_JPEG_HEADER_SIZE));
    ASSERT_TRUE(zoomed);
    EXPECT_LE(zoomed->MostOff(0, 0, 392, 232, 0xFF0000), kJpegError);

    // A picture that cannot be drawn leaves none.
    EXPECT_FALSE(encoder.DrawSlide(RgbPicture{}));
    EXPECT_TRUE(encoder.Image().empty());
}

TEST(SlideEncoderTest, SizeOutsideOneTo2048IsRefusedAndTheOldKept) {
    SlideEncoder encoder;
    struct Case {
        int width, height;
        bool accepted;
    };
    const Case cases[] = {{1, 1, true},      {2048, 2048, true}, {0, 100, false},    {100, 0, false},
                          {2049, 10, false}, {10, 2049, false},  {-5, 10, false},    {500, 375, true},
                          {65535, 65535, false}};
    int width = encoder.Width(), height = encoder.Height();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        EXPECT_EQ(encoder.SetSize(c.width, c.height), c.accepted);
        if (c.accepted) width = c.width, height = c.height;
        EXPECT_EQ(encoder.Width(), width);
        EXPECT_EQ(encoder.Height(), height);
    }
}

// Hand-made bitmaps, packed the way each format sends them.
Dib FourBit(int width, int height, const Bytes& storedBytes) {
    Dib dib = *Dib::Create(width, height, 4, SixteenColourPalette());
    std::copy(storedBytes.begin(), storedBytes.end(), dib.Bits().begin());
    return dib;
}

TEST(SlideEncoderTest, Packing) {
    struct Case {
        const char* name;
        int depth;
        bool palm;
        int width, height;
        Bytes stored;  // bitmap bytes in storage order (bottom row first)
        Bytes packed;
    };
    const Case cases[] = {
        {"four greys, Windows: four pixels a byte", 1, false, 8, 1, {0x01, 0x23, 0xFE, 0xDC}, {0x1B, 0xE4}},
        {"black and white, Palm: bit 0 of each index", 0, true, 8, 1, {0x01, 0x23, 0x45, 0x67}, {0x55, 0x00}},
        {"black and white, Windows: the bitmap as drawn", 0, false, 8, 1, {0x03, 0x30, 0x00, 0x33}, {0x03, 0x30, 0x00, 0x33}},
        {"Palm rows go top first", 2, true, 4, 2, {0x12, 0x34, 0, 0, 0x56, 0x78, 0, 0}, {0x56, 0x78, 0x12, 0x34}},
        {"Palm sixteen colours, odd width: the pixel past the row is 0", 2, true, 3, 1, {0x12, 0x3F, 0, 0}, {0x12, 0x30}},
        {"Palm four greys, tail pixels", 1, true, 5, 1, {0x01, 0x23, 0x30, 0}, {0x1B, 0xC0}},
        {"Palm black and white, tail pixel", 0, true, 9, 1, {0x33, 0x33, 0x33, 0x33, 0x30, 0, 0, 0}, {0xFF, 0x80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Dib dib = FourBit(c.width, c.height, c.stored);
        Bytes out(c.packed.size() + 8, 0xAA);
        const size_t n = PackSlideData(dib, c.depth, c.palm, out.data());
        EXPECT_EQ(n, c.packed.size());
        EXPECT_EQ(Bytes(out.begin(), out.begin() + std::min(n, out.size())), c.packed);
        EXPECT_EQ(out[n], 0xAA) << "wrote past the data";
    }
}

TEST(SlideEncoderTest, PalmRowCarriesExactlyTheRowsPixels) {
    // 228 pixels: the bitmap's stride is 116 bytes, a Palm row 114; no padding byte leaks in.
    Dib dib = *Dib::Create(228, 2, 4, SixteenColourPalette());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 228; ++x) dib.SetIndex(x, y, uint8_t((x + y) % 16));
    for (size_t i = 114; i < 116; ++i) dib.Bits()[i] = dib.Bits()[116 + i] = 0xFF;  // stride padding
    Bytes out(228);
    ASSERT_EQ(PackSlideData(dib, 2, true, out.data()), 228u);
    for (int y = 0; y < 2; ++y)
        EXPECT_EQ(Bytes(out.begin() + 114 * y, out.begin() + 114 * (y + 1)), Bytes(dib.Row(y), dib.Row(y) + 114));
}

// Every format against the rule pixel by pixel, on widths that leave tails after whole words.
TEST(SlideEncoderTest, PackingMatchesThePixelRule) {
    for (int width : {1, 15, 16, 17, 37, 64, 229}) {
        for (int depth = 0; depth < 4; ++depth) {
            for (bool palm : {false, true}) {
                SCOPED_TRACE(testing::Message() << width << " wide, code " << depth << (palm ? " Palm" : " Windows"));
                const int bits = depth == 3 ? 8 : 4;
                Dib dib = *Dib::Create(width, 3, bits, depth == 3 ? std::span<const RGBQUAD>(ColourCubePalette())
                                                                  : std::span<const RGBQUAD>(SixteenColourPalette()));
                uint32_t seed = 12345;
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < width; ++x) {
                        seed = seed * 1103515245 + 12345;
                        dib.SetIndex(x, y, uint8_t(seed >> 16));
                    }
                const int sent = SlideBitsSent(depth, palm);
                const size_t rowBytes = palm ? PalmRowBytes(sent, width) : (depth == 1 ? dib.Stride() / 2 : dib.Stride());
                Bytes expected(rowBytes * 3, 0);
                for (int y = 0; y < 3; ++y) {
                    // Palm rows top first; Windows rows as stored, bottom first.
                    const size_t at = rowBytes * size_t(palm ? y : 2 - y);
                    for (int x = 0; x < width; ++x) {
                        const int index = dib.Index(x, y);
                        const int value = sent == 1 ? (index & 1) : sent == 2 ? (index & 3) : index;
                        expected[at + size_t(x) * sent / 8] |= uint8_t(value << (8 - sent - (x * sent) % 8));
                    }
                }
                Bytes out(expected.size() + 4, 0xAA);
                ASSERT_EQ(PackSlideData(dib, depth, palm, out.data()), expected.size());
                EXPECT_EQ(Bytes(out.begin(), out.begin() + long(expected.size())), expected);
            }
        }
    }
}

TEST(SlideEncoderTest, ZoomTarget) {
    struct Case {
        const char* name;
        std::optional<ZoomRequest> zoom;
        PixelRect target;
    };
    const Case cases[] = {
        {"no zoom", std::nullopt, {0, 0, 228, 171}},
        {"the rectangle fills the image", ZoomRequest{57, 43, 114, 85}, {-114, -86, 342, 257}},
        {"zero width: no zoom", ZoomRequest{10, 10, 0, 50}, {0, 0, 228, 171}},
        {"zero height: no zoom", ZoomRequest{10, 10, 50, 0}, {0, 0, 228, 171}},
        {"the whole image", ZoomRequest{0, 0, 228, 171}, {0, 0, 228, 171}},
        // 8x at most: a 2 x 2 rectangle about (115, 86) widens to 28.5 x 21.375 about it.
        {"capped at 8x about the centre", ZoomRequest{114, 85, 2, 2}, {-806, -602, 1018, 765}},
        {"one axis capped", ZoomRequest{0, 0, 228, 1}, {0, 81, 228, 1449}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PixelRect target = SlideEncoder::ZoomTarget(228, 171, c.zoom);
        EXPECT_EQ(target, c.target);
        EXPECT_LE(target.Width(), 8 * 228 + 1);
        EXPECT_LE(target.Height(), 8 * 171 + 1);
    }
}

// What a rendered slide becomes: the indices of some pixels in the bitmap the handheld rebuilds.
class DrawnSlide {
public:
    explicit DrawnSlide(uint8_t format, int width = 8, int height = 2) {
        EXPECT_TRUE(m_encoder.SetFormat(format));
        EXPECT_TRUE(m_encoder.SetSize(width, height));
    }
    SlideEncoder& Encoder() { return m_encoder; }
    // The palette index the handheld sees for each pixel of the top row.
    std::vector<int> TopRow(const RgbImage& picture) {
        EXPECT_TRUE(m_encoder.DrawSlide(picture.View()));
        const std::span<const uint8_t> image = m_encoder.Image();
        const size_t header = m_encoder.HeaderSize();
        const int width = m_encoder.Width(), height = m_encoder.Height();
        const int bits = m_encoder.PalmLayout() ? SlideBitsSent(m_encoder.DepthCode(), true)
                                                : (m_encoder.DepthCode() == 1 ? 2 : (m_encoder.DepthCode() == 3 ? 8 : 4));
        const size_t rowBytes = m_encoder.PalmLayout() ? m_encoder.OutputRowBytes()
                                : m_encoder.DepthCode() == 1 ? m_encoder.OutputRowBytes() / 2
                                                              : m_encoder.OutputRowBytes();
        // Windows rows are bottom-up, Palm rows top-down.
        const size_t row = m_encoder.PalmLayout() ? 0 : size_t(height - 1);
        std::vector<int> indices;
        for (int x = 0; x < width; ++x) {
            const uint8_t byte = image[header + row * rowBytes + size_t(x) * bits / 8];
            const int shift = 8 - bits - (x * bits) % 8;
            indices.push_back(byte >> shift & ((1 << bits) - 1));
        }
        return indices;
    }

private:
    SlideEncoder m_encoder;
};

RgbImage Stripes(const std::vector<uint32_t>& colours) {
    RgbImage p(int(colours.size()), 2, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < p.width; ++x) p.At(x, y) = colours[x];
    return p;
}

TEST(SlideEncoderTest, ColoursBecomeEachFormatsIndices) {
    // White, light grey, dark grey, black, pure red, pure blue, a cube colour, pure green.
    const RgbImage picture = Stripes({0xFFFFFF, 0xC0C0C0, 0x808080, 0x000000, 0xFF0000, 0x0000FF, 0x2952FF, 0x00FF00});
    struct Case {
        const char* name;
        uint8_t format;
        std::vector<int> indices;
    };
    const Case cases[] = {
        // Greys by luma: red (76) is nearer dark grey than black, blue (29) is black, green
        // (150) dark grey; mid grey (128) is the nearer white when only white and black count.
        {"four greys", 0x01, {0, 1, 2, 3, 2, 3, 2, 2}},
        {"black and white, Windows: four greys", 0x00, {0, 1, 2, 3, 2, 3, 2, 2}},
        // One bit a pixel: light grey is white, never the black its index's bit 0 would make.
        {"black and white, Palm", 0x10, {0, 0, 0, 1, 1, 1, 1, 0}},
        {"four greys, Palm", 0x11, {0, 1, 2, 3, 2, 3, 2, 2}},
        {"sixteen colours", 0x02, {0, 1, 2, 3, 13, 5, 5, 9}},
        // Black is the cube's entry 0, never one of the zero entries after the cube.
        {"colour cube", 0x03, {215, 172, 129, 0, 180, 5, 53, 30}},
        {"Palm colour table", 0x13, {0, 222, 220, 230, 125, 95, 75, 210}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawnSlide slide(c.format);
        EXPECT_EQ(slide.TopRow(picture), c.indices);
    }
}

TEST(SlideEncoderTest, SlideKeepsItsShapeWithWhiteBars) {
    // A 16:9 slide, all black, on an 8 x 8 image: rounded to 8 x 5 (4.5 → 5), one bar row above
    // and two below (the odd row goes to the bottom).
    SlideEncoder encoder;
    ASSERT_TRUE(encoder.SetFormat(0x12));  // Palm sixteen colours: top row first, 4 bytes a row
    ASSERT_TRUE(encoder.SetSize(8, 8));
    const RgbImage black(160, 90, 0x000000);
    ASSERT_TRUE(encoder.DrawSlide(black.View()));
    const std::span<const uint8_t> data = encoder.Image().subspan(16);
    for (int y = 0; y < 8; ++y) {
        const bool slide = y >= 1 && y < 6;
        EXPECT_EQ(Bytes(data.begin() + 4 * y, data.begin() + 4 * y + 4), Bytes(4, slide ? 0x33 : 0x00)) << "row " << y;
    }
    // The cube's index 0 is black; its bars take the cube's white. Rows are stored bottom-up.
    ASSERT_TRUE(encoder.SetFormat(0x03));
    ASSERT_TRUE(encoder.DrawSlide(black.View()));
    const std::span<const uint8_t> cube = encoder.Image().subspan(1064);
    for (int y = 0; y < 8; ++y) {
        const bool slide = y >= 1 && y < 6;
        const size_t stored = size_t(7 - y) * 8;
        EXPECT_EQ(Bytes(cube.begin() + stored, cube.begin() + stored + 8), Bytes(8, slide ? 0 : 215)) << "row " << y;
    }
}

TEST(SlideEncoderTest, ZoomedSlideFillsTheImageWithTheRectangle) {
    // Left half black, right half white; zooming into the right half gives an all-white image.
    SlideEncoder encoder;
    ASSERT_TRUE(encoder.SetFormat(0x12));
    ASSERT_TRUE(encoder.SetSize(8, 6));
    RgbImage halves(80, 60, 0xFFFFFF);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 40; ++x) halves.At(x, y) = 0x000000;
    ASSERT_TRUE(encoder.DrawSlide(halves.View(), ZoomRequest{4, 0, 4, 6}));
    EXPECT_EQ(Bytes(encoder.Image().begin() + 16, encoder.Image().end()), Bytes(24, 0x00));
    ASSERT_TRUE(encoder.DrawSlide(halves.View(), ZoomRequest{0, 0, 4, 6}));
    EXPECT_EQ(Bytes(encoder.Image().begin() + 16, encoder.Image().end()), Bytes(24, 0x33));
}

TEST(SlideEncoderTest, EachDrawingStartsCleanAndAFailedOneLeavesNoImage) {
    SlideEncoder encoder;
    ASSERT_TRUE(encoder.SetFormat(0x12));
    ASSERT_TRUE(encoder.SetSize(8, 8));
    ASSERT_TRUE(encoder.DrawSlide(RgbImage(8, 8, 0x000000).View()));
    // A wide slide covers less of the image: the bars are white, not the last slide's black.
    ASSERT_TRUE(encoder.DrawSlide(RgbImage(8, 2, 0xFF0000).View()));
    const std::span<const uint8_t> data = encoder.Image().subspan(16);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 4), Bytes(4, 0x00));
    EXPECT_EQ(Bytes(data.begin() + 12, data.begin() + 16), Bytes(4, 0xDD));

    RgbImage broken(8, 8, 0);
    broken.pixels.resize(10);  // fewer pixels than its size says
    EXPECT_FALSE(encoder.DrawSlide(broken.View()));
    EXPECT_TRUE(encoder.Image().empty());
    EXPECT_FALSE(encoder.DrawSlide(RgbPicture{}));
    EXPECT_TRUE(encoder.Image().empty());
}

TEST(SlideEncoderTest, AFormatOrSizeChangeDropsTheOldPicture) {
    SlideEncoder encoder;
    ASSERT_TRUE(encoder.DrawSlide(RgbImage(4, 3, 0).View()));
    ASSERT_TRUE(encoder.SetSize(100, 75));
    EXPECT_TRUE(encoder.Image().empty());
    ASSERT_TRUE(encoder.DrawSlide(RgbImage(4, 3, 0).View()));
    ASSERT_TRUE(encoder.SetFormat(0x03));
    EXPECT_TRUE(encoder.Image().empty());
    // A refused change keeps it.
    ASSERT_TRUE(encoder.DrawSlide(RgbImage(4, 3, 0).View()));
    EXPECT_FALSE(encoder.SetFormat(0x05));
    EXPECT_FALSE(encoder.SetSize(0, 0));
    EXPECT_EQ(encoder.Image().size(), 1064u + 100 * 75);
}

TEST(SlideEncoderTest, RenderSizeFollowsTheZoomUpToTheCap) {
    SlideEncoder encoder;
    EXPECT_EQ(encoder.RenderSize(std::nullopt), std::make_pair(228, 171));
    EXPECT_EQ(encoder.RenderSize(ZoomRequest{57, 43, 114, 85}), std::make_pair(456, 344));
    // 8x at most, then shrunk to the cap at the same shape.
    EXPECT_EQ(encoder.RenderSize(ZoomRequest{0, 0, 1, 1}), std::make_pair(1824, 1368));
    EXPECT_EQ(encoder.RenderSize(ZoomRequest{0, 0, 28, 21}, 1000), std::make_pair(1000, 750));
}

}  // namespace
