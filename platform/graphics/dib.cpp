/*
 * Holds uncompressed bitmaps in memory and turns their header and palette into little-endian bytes
 * and back. CheckHeader is the gate for both Create and ParseBitmapInfo, so the constructor
 * computes its sizes from values already in range. ParseDib chains the steps: ParseBitmapInfo
 * reads the header and palette, Create allocates zeroed rows, and the received pixel bytes are
 * copied over them.
 */
#include "dib.h"

#include <algorithm>
#include <cstring>

namespace {

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
void Append16(std::vector<uint8_t>& out, uint16_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void Append32(std::vector<uint8_t>& out, uint32_t v) {
    out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}

bool SupportedBitCount(int bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24; }

// Returns the first failure in this order. The compression, image size and colour count fields are
// not looked at.
DibError CheckHeader(const BITMAPINFOHEADER& h) {
    if (h.biSize != kBitmapInfoHeaderSize) return DibError::HeaderSize;
    if (h.biPlanes != 1) return DibError::Planes;
    if (!SupportedBitCount(h.biBitCount)) return DibError::BitCount;
    if (h.biWidth < 1 || h.biWidth > kMaxDibSide) return DibError::Width;
    // In 64 bits, so the most negative height has a magnitude too.
    int64_t height = h.biHeight < 0 ? -int64_t{h.biHeight} : int64_t{h.biHeight};
    if (height < 1 || height > kMaxDibSide) return DibError::Height;
    return DibError::None;
}

}  // namespace

// Needs a header that passed CheckHeader: the negation and the buffer size rely on its limits. A
// 10 by 3 bitmap of 24 bits gets a stride of (240 + 31) / 32 * 4 = 32 and 96 bytes of pixels.
Dib::Dib(const BITMAPINFOHEADER& header, std::span<const RGBQUAD> palette)
    : m_header(header),
      m_height(header.biHeight < 0 ? -header.biHeight : header.biHeight),
      m_stride(DibStride(header.biWidth, header.biBitCount)),
      m_palette(palette.begin(), palette.end()),
      m_bits(m_stride * m_height, 0) {
    m_header.biCompression = BI_RGB;
    m_header.biSizeImage = static_cast<uint32_t>(m_bits.size());
}

std::optional<Dib> Dib::Create(const BITMAPINFOHEADER& header, std::span<const RGBQUAD> palette) {
    if (CheckHeader(header) != DibError::None || palette.size() != DibPaletteEntries(header.biBitCount))
        return std::nullopt;
    return Dib(header, palette);
}

std::optional<Dib> Dib::Create(int width, int height, int bitCount, std::span<const RGBQUAD> palette) {
    BITMAPINFOHEADER header{};
    header.biSize = kBitmapInfoHeaderSize;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    // Clamped so the cast cannot wrap a bad count into a supported one: 65544 would become 8, but
    // is held at 65535 and refused by CheckHeader.
    header.biBitCount = static_cast<uint16_t>(std::clamp(bitCount, 0, 0xFFFF));
    return Create(header, palette);
}

uint8_t Dib::Index(int x, int y) const {
    const int bits = BitCount();
    if (bits > 8) return 0;
    const int perByte = 8 / bits;
    // The leftmost pixel needs the largest shift: at 2 bits, x = 5 is the second pixel of byte 1,
    // with shift 8 - 2 - 2 = 4.
    const int shift = 8 - bits - (x % perByte) * bits;
    return static_cast<uint8_t>(Row(y)[x / perByte] >> shift & ((1 << bits) - 1));
}

void Dib::SetIndex(int x, int y, uint8_t index) {
    const int bits = BitCount();
    if (bits > 8) return;
    const int perByte = 8 / bits;
    const int shift = 8 - bits - (x % perByte) * bits;
    const uint8_t mask = static_cast<uint8_t>(((1 << bits) - 1) << shift);
    uint8_t& byte = Row(y)[x / perByte];
    // The mask clears the old pixel and cuts an index too wide for it: 5 at 2 bits is stored as 1.
    byte = static_cast<uint8_t>((byte & ~mask) | (index << shift & mask));
}

void Dib::Clear() { std::fill(m_bits.begin(), m_bits.end(), 0); }

std::vector<uint8_t> Dib::InfoBytes() const {
    std::vector<uint8_t> out;
    out.reserve(kBitmapInfoHeaderSize + 4 * m_palette.size());
    Append32(out, m_header.biSize);
    Append32(out, static_cast<uint32_t>(m_header.biWidth));
    Append32(out, static_cast<uint32_t>(m_header.biHeight));
    Append16(out, m_header.biPlanes);
    Append16(out, m_header.biBitCount);
    Append32(out, m_header.biCompression);
    Append32(out, m_header.biSizeImage);
    Append32(out, static_cast<uint32_t>(m_header.biXPelsPerMeter));
    Append32(out, static_cast<uint32_t>(m_header.biYPelsPerMeter));
    Append32(out, m_header.biClrUsed);
    Append32(out, m_header.biClrImportant);
    // Blue first, the order in which ParseBitmapInfo reads the entries back.
    for (const RGBQUAD& q : m_palette) out.insert(out.end(), {q.rgbBlue, q.rgbGreen, q.rgbRed, q.rgbReserved});
    return out;
}

DibError ParseBitmapInfo(std::span<const uint8_t> bytes, BitmapInfoView& info) {
    if (bytes.size() < kBitmapInfoHeaderSize) return DibError::ShortHeader;
    const uint8_t* p = bytes.data();
    BITMAPINFOHEADER& h = info.header;
    h.biSize = Read32(p);
    h.biWidth = static_cast<int32_t>(Read32(p + 4));
    h.biHeight = static_cast<int32_t>(Read32(p + 8));
    h.biPlanes = Read16(p + 12);
    h.biBitCount = Read16(p + 14);
    h.biCompression = Read32(p + 16);
    h.biSizeImage = Read32(p + 20);
    h.biXPelsPerMeter = static_cast<int32_t>(Read32(p + 24));
    h.biYPelsPerMeter = static_cast<int32_t>(Read32(p + 28));
    h.biClrUsed = Read32(p + 32);
    h.biClrImportant = Read32(p + 36);
    // On an error from here on the header fields stay filled in, while palette and pixelData keep
    // what they held.
    if (DibError error = CheckHeader(h); error != DibError::None) return error;

    // The receiver counts the palette from the bit count alone, as the sender writes it.
    const size_t entries = DibPaletteEntries(h.biBitCount);
    const std::span<const uint8_t> rest = bytes.subspan(kBitmapInfoHeaderSize);
    if (rest.size() < 4 * entries) return DibError::ShortPalette;
    info.palette.resize(entries);
    for (size_t i = 0; i < entries; ++i)
        info.palette[i] = RGBQUAD{rest[4 * i], rest[4 * i + 1], rest[4 * i + 2], rest[4 * i + 3]};
    // A view into the caller's buffer, which must outlive its use.
    info.pixelData = rest.subspan(4 * entries);
    return DibError::None;
}

DibParse ParseDib(std::span<const uint8_t> bytes) {
    DibParse result;
    BitmapInfoView info;
    result.error = ParseBitmapInfo(bytes, info);
    if (result.error != DibError::None) return result;
    // Cannot come back empty: the header passed the same check and the palette was sized from its
    // bit count, so the dereference below holds.
    result.bitmap = Dib::Create(info.header, info.palette);
    std::span<uint8_t> bits = result.bitmap->Bits();
    // Stored rows are copied unflipped, as Row finds the picture row from the height's sign.
    const size_t count = std::min(bits.size(), info.pixelData.size());
    if (count > 0) std::memcpy(bits.data(), info.pixelData.data(), count);
    return result;
}
