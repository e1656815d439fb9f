// Device-independent bitmaps: the header and palette as they travel on the wire, and pixel rows in
// memory. Free of any toolkit, so a bitmap received from a link can be checked and decoded anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

struct BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;  // negative: the rows are stored top-down
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved;
    friend bool operator==(const RGBQUAD&, const RGBQUAD&) = default;
};
static_assert(sizeof(RGBQUAD) == 4);

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t kBitmapInfoHeaderSize = 40;
constexpr int kMaxDibSide = 4096;

// Bytes of one stored row: rows are padded to whole 32-bit words.
constexpr size_t DibStride(int width, int bitCount) {
    return (static_cast<size_t>(bitCount) * static_cast<size_t>(width) + 31) / 32 * 4;
}
// Palette entries that follow the header: every index a pixel can hold, none above 8 bits.
constexpr size_t DibPaletteEntries(int bitCount) { return bitCount < 16 ? size_t{1} << bitCount : 0; }

enum class DibError {
    None,
    ShortHeader,   // fewer than 40 bytes
    HeaderSize,    // biSize other than 40
    Planes,        // biPlanes other than 1
    BitCount,      // not 1, 2, 4, 8, 16 or 24 bits per pixel
    Width,         // outside 1 to 4096
    Height,        // magnitude outside 1 to 4096
    ShortPalette,  // the palette the bit count calls for is not all there
};

class Dib {
public:
    // A bitmap as the header describes it, uncompressed, with every pixel 0. biSizeImage and
    // biCompression are set from the layout. None when the header would not parse or the palette
    // has not exactly the entries the bit count calls for.
    static std::optional<Dib> Create(const BITMAPINFOHEADER& header, std::span<const RGBQUAD> palette);
    // A bottom-up bitmap (top-down when height < 0) with the other fields 0.
    static std::optional<Dib> Create(int width, int height, int bitCount, std::span<const RGBQUAD> palette);

    const BITMAPINFOHEADER& Header() const { return m_header; }
    std::span<const RGBQUAD> Palette() const { return m_palette; }
    int Width() const { return m_header.biWidth; }
    int Height() const { return m_height; }
    int BitCount() const { return m_header.biBitCount; }
    bool TopDown() const { return m_header.biHeight < 0; }
    size_t Stride() const { return m_stride; }

    // Every pixel byte in storage order.
    std::span<uint8_t> Bits() { return m_bits; }
    std::span<const uint8_t> Bits() const { return m_bits; }
    // Row y of the picture, counted from its top whatever the storage order.
    uint8_t* Row(int y) { return m_bits.data() + RowOffset(y); }
    const uint8_t* Row(int y) const { return m_bits.data() + RowOffset(y); }

    // The palette index of a pixel of a palette bitmap (1 to 8 bits; 0 and no change for the others);
    // the leftmost pixel of a byte is in its high bits.
    uint8_t Index(int x, int y) const;
    void SetIndex(int x, int y, uint8_t index);
    // Every pixel to index 0.
    void Clear();

    // The header, little-endian, then the palette: the bitmap's information as sent.
    std::vector<uint8_t> InfoBytes() const;

private:
    Dib(const BITMAPINFOHEADER& header, std::span<const RGBQUAD> palette);
    size_t RowOffset(int y) const { return (TopDown() ? y : m_height - 1 - y) * m_stride; }

    BITMAPINFOHEADER m_header;
    int m_height;
    size_t m_stride;
    std::vector<RGBQUAD> m_palette;
    std::vector<uint8_t> m_bits;
};

// Header and palette read from the front of a buffer, checked before anything else is read.
struct BitmapInfoView {
    BITMAPINFOHEADER header{};
    std::vector<RGBQUAD> palette;
    std::span<const uint8_t> pixelData;  // every byte after the palette, as received
};
DibError ParseBitmapInfo(std::span<const uint8_t> bytes, BitmapInfoView& info);

// A bitmap read from bytes: header, palette, then the stored rows. The received compression field
// is not interpreted (the result is stored uncompressed; ParseBitmapInfo shows what was sent).
// Pixel data short of the picture leaves the rest 0; bytes past it are ignored.
struct DibParse {
    DibError error = DibError::None;
    std::optional<Dib> bitmap;
};
DibParse ParseDib(std::span<const uint8_t> bytes);
