#include "slide_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "jpeg_writer.h"
#include "palettes.h"
#include "show_commands.h"

namespace {

constexpr uint32_t kMarkerBlackWhite = 10;
constexpr uint32_t kMarkerFourGreys = 20;

// Two 4-bit pixels of one bitmap byte reduced to their low two bits each, or to bit 0 each.
constexpr std::array<uint8_t, 256> PixelPairTable(unsigned mask, int shift) {
    std::array<uint8_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b) table[b] = static_cast<uint8_t>(((b >> 4) & mask) << shift | (b & mask));
    return table;
}
constexpr std::array<uint8_t, 256> kTwoBitPair = PixelPairTable(3, 2);
constexpr std::array<uint8_t, 256> kOneBitPair = PixelPairTable(1, 1);

// Eight bitmap bytes (sixteen 4-bit pixels) at a time, in the bytes of one 64-bit word; the
// bitmaps are little-endian in memory like every machine this runs on.
static_assert(std::endian::native == std::endian::little);
uint64_t Load64(const uint8_t* p) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    return x;
}

// Sixteen pixels to their low two bits each: four bytes, leftmost pixel highest.
void PackTwoBits16(const uint8_t* in, uint8_t* out) {
    const uint64_t x = Load64(in);
    const uint64_t pairs = ((x >> 2) & 0x0C0C0C0C0C0C0C0CULL) | (x & 0x0303030303030303ULL);
    uint64_t t = ((pairs & 0x00FF00FF00FF00FFULL) << 4) | ((pairs >> 8) & 0x00FF00FF00FF00FFULL);
    t = (t | (t >> 8)) & 0x0000FFFF0000FFFFULL;
    t = (t | (t >> 16)) & 0xFFFFFFFFULL;
    const uint32_t packed = static_cast<uint32_t>(t);
    std::memcpy(out, &packed, 4);
}

// Sixteen pixels to bit 0 each: two bytes.
void PackOneBit16(const uint8_t* in, uint8_t* out) {
    const uint64_t x = Load64(in);
    const uint64_t pairs = ((x >> 3) & 0x0202020202020202ULL) | (x & 0x0101010101010101ULL);
    const uint64_t quads = ((pairs & 0x00FF00FF00FF00FFULL) << 2) | ((pairs >> 8) & 0x00FF00FF00FF00FFULL);
    const uint64_t eights = ((quads & 0x0000FFFF0000FFFFULL) << 4) | ((quads >> 16) & 0x0000FFFF0000FFFFULL);
    out[0] = static_cast<uint8_t>(eights);
    out[1] = static_cast<uint8_t>(eights >> 32);
}

int BitmapBits(int depthCode) { return depthCode == SLIDE_DEPTH_256_COLOURS ? 8 : 4; }

// The mapping from rendered colours to the bitmap's palette, one per depth code and layout,
// shared by every user that asks for it.
const PaletteMap& MapFor(int depthCode, bool palm) {
    static const PaletteMap blackWhite(SixteenColourPalette(), PaletteMap::Match::NearestLuma, kBlackWhiteIndices);
    static const PaletteMap fourGreys(SixteenColourPalette(), PaletteMap::Match::NearestLuma, kFourGreyIndices);
    static const PaletteMap sixteen(SixteenColourPalette(), PaletteMap::Match::NearestColour);
    static const PaletteMap cube = [] {
        std::array<uint8_t, kColourCubeEntries> filled{};
        for (int i = 0; i < kColourCubeEntries; ++i) filled[i] = static_cast<uint8_t>(i);
        return PaletteMap(ColourCubePalette(), PaletteMap::Match::NearestColour, filled);
    }();
    static const PaletteMap palmTable(PalmColourTable(), PaletteMap::Match::NearestColour);
    switch (depthCode) {
    // One bit a pixel on a Palm takes bit 0 of the index, so light grey would come out black:
    // that layout gets pure white and black. The Windows layout shows all four greys.
    case 0: return palm ? blackWhite : fourGreys;
    case 1: return fourGreys;
    case 2: return sixteen;
    default: return palm ? palmTable : cube;
    }
}

std::span<const RGBQUAD> PaletteFor(int depthCode, bool palm) {
    if (depthCode != SLIDE_DEPTH_256_COLOURS) return SixteenColourPalette();
    return palm ? std::span<const RGBQUAD>(PalmColourTable()) : std::span<const RGBQUAD>(ColourCubePalette());
}

void Put16BigEndian(uint8_t* p, size_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

// Pixels from `from` to the row's width one by one, `bits` each, leftmost in the high bits.
void PackTail(const Dib& bitmap, int y, int from, int bits, uint8_t* out) {
    const unsigned mask = (1u << bits) - 1;
    const int perByte = 8 / bits;
    for (int x = from; x < bitmap.Width(); ++x) {
        const int shift = 8 - bits - (x % perByte) * bits;
        out[x / perByte] |= static_cast<uint8_t>((bitmap.Index(x, y) & mask) << shift);
    }
}

// The cube's index 0 is black: its bars are painted with the cube's white instead, so every
// format shows white around a slide of another shape.
constexpr uint8_t kCubeWhite = kColourCubeEntries - 1;

void FillOutside8(Dib& bitmap, const PixelRect& drawn, uint8_t index) {
    const int x0 = std::clamp(drawn.left, 0, bitmap.Width()), x1 = std::clamp(drawn.right, x0, bitmap.Width());
    const int y0 = std::clamp(drawn.top, 0, bitmap.Height()), y1 = std::clamp(drawn.bottom, y0, bitmap.Height());
    for (int y = 0; y < bitmap.Height(); ++y) {
        uint8_t* row = bitmap.Row(y);
        if (y < y0 || y >= y1 || x0 == x1) {
            std::memset(row, index, static_cast<size_t>(bitmap.Width()));
            continue;
        }
        std::memset(row, index, static_cast<size_t>(x0));
        std::memset(row + x1, index, static_cast<size_t>(bitmap.Width() - x1));
    }
}

}  // namespace

int SlideBitsSent(int depthCode, bool palm) {
    switch (depthCode) {
    case 0: return palm ? 1 : 4;
    case 1: return 2;
    case 2: return 4;
    default: return 8;
    }
}

size_t PackSlideData(const Dib& bitmap, int depthCode, bool palm, uint8_t* out) {
    const std::span<const uint8_t> bits = bitmap.Bits();
    if (!palm) {
        if (depthCode != SLIDE_DEPTH_FOUR_GREYS) {
            std::memcpy(out, bits.data(), bits.size());
            return bits.size();
        }
        // Four pixels of two bitmap bytes in one byte; rows stay bottom-up at half the stride.
        const size_t size = bits.size() / 2;
        size_t i = 0;
        for (; i + 4 <= size; i += 4) PackTwoBits16(bits.data() + 2 * i, out + i);
        for (; i < size; ++i) out[i] = static_cast<uint8_t>(kTwoBitPair[bits[2 * i]] << 4 | kTwoBitPair[bits[2 * i + 1]]);
        return size;
    }
    const int width = bitmap.Width();
    const int sent = SlideBitsSent(depthCode, palm);
    const size_t rowBytes = PalmRowBytes(sent, width);
    // Top row first: Row counts from the picture's top whatever the storage order.
    for (int y = 0; y < bitmap.Height(); ++y, out += rowBytes) {
        const uint8_t* row = bitmap.Row(y);
        std::memset(out, 0, rowBytes);
        switch (depthCode) {
        case 0: {
            const int full = width / 8;
            int j = 0;
            for (; j + 2 <= full; j += 2) PackOneBit16(row + 4 * j, out + j);
            for (; j < full; ++j)
                out[j] = static_cast<uint8_t>(kOneBitPair[row[4 * j]] << 6 | kOneBitPair[row[4 * j + 1]] << 4 |
                                              kOneBitPair[row[4 * j + 2]] << 2 | kOneBitPair[row[4 * j + 3]]);
            PackTail(bitmap, y, full * 8, 1, out);
            break;
        }
        case 1: {
            const int full = width / 4;
            int j = 0;
            for (; j + 4 <= full; j += 4) PackTwoBits16(row + 2 * j, out + j);
            for (; j < full; ++j)
                out[j] = static_cast<uint8_t>(kTwoBitPair[row[2 * j]] << 4 | kTwoBitPair[row[2 * j + 1]]);
            PackTail(bitmap, y, full * 4, 2, out);
            break;
        }
        case 2:
            std::memcpy(out, row, static_cast<size_t>(width) / 2);
            PackTail(bitmap, y, width / 2 * 2, 4, out);
            break;
        default: std::memcpy(out, row, static_cast<size_t>(width)); break;
        }
    }
    return rowBytes * static_cast<size_t>(bitmap.Height());
}

SlideEncoder::SlideEncoder() = default;
SlideEncoder::~SlideEncoder() = default;

bool SlideEncoder::SetFormat(uint8_t slideFormat) {
    if (slideFormat == SLIDE_FORMAT_JPEG) {
        m_jpeg = true;
        Build();
        return true;
    }
    const int code = slideFormat & SLIDE_FORMAT_DEPTH_MASK;
    if (code > SLIDE_DEPTH_256_COLOURS) return false;
    m_jpeg = false;
    m_depthCode = code;
    m_palm = (slideFormat & SLIDE_FORMAT_PALM) != 0;
    if (m_width > kMaxSide || m_height > kMaxSide) {
        m_width = kDefaultWidth;
        m_height = kDefaultHeight;
    }
    Build();
    return true;
}

uint8_t SlideEncoder::FormatByte() const {
    if (m_jpeg) return SLIDE_FORMAT_JPEG;
    return static_cast<uint8_t>(m_depthCode | (m_palm ? SLIDE_FORMAT_PALM : 0));
}

bool SlideEncoder::SetSize(int width, int height) {
    const int most = m_jpeg ? kMaxJpegSide : kMaxSide;
    if (width < 1 || width > most || height < 1 || height > most) return false;
    m_width = width;
    m_height = height;
    Build();
    return true;
}

void SlideEncoder::Reset() {
    m_slideNumber = -1;
    m_filled = 0;
    m_text.clear();
    m_notes.clear();
}

void SlideEncoder::Build() {
    m_image.clear();
    if (m_jpeg) {
        // Nothing of a palette bitmap: the canvas is made at the first drawing.
        m_bitmap.reset();
        m_map = nullptr;
        m_header.clear();
        m_rowBytes = 0;
        m_canvas.clear();
        return;
    }
    m_canvas = {};
    m_bitmap = Dib::Create(m_width, m_height, BitmapBits(m_depthCode), PaletteFor(m_depthCode, m_palm));
    m_map = &MapFor(m_depthCode, m_palm);
    const int sent = SlideBitsSent(m_depthCode, m_palm);
    if (m_palm) {
        m_rowBytes = PalmRowBytes(sent, m_width);
        m_header.assign(kPalmHeaderSize, 0);
        Put16BigEndian(&m_header[0], static_cast<size_t>(m_width));
        Put16BigEndian(&m_header[2], static_cast<size_t>(m_height));
        Put16BigEndian(&m_header[4], m_rowBytes);
        m_header[8] = static_cast<uint8_t>(sent);
        m_header[9] = 1;  // version
    } else {
        m_rowBytes = m_bitmap->Stride();
        m_header = m_bitmap->InfoBytes();
        // The compression field tells the handheld how the data is packed; the bitmap itself
        // and its image size stay those of the 4-bit or 8-bit bitmap.
        const uint32_t marker = m_depthCode == SLIDE_DEPTH_BLACK_WHITE ? kMarkerBlackWhite
                                : m_depthCode == SLIDE_DEPTH_FOUR_GREYS ? kMarkerFourGreys
                                                                        : 0;
        for (int i = 0; i < 4; ++i) m_header[16 + i] = static_cast<uint8_t>(marker >> (8 * i));
    }
}

size_t SlideEncoder::BitmapSize() const {
    return DibStride(m_width, BitmapBits(m_depthCode)) * static_cast<size_t>(m_height);
}

size_t SlideEncoder::DataSize() const {
    if (m_palm) return PalmRowBytes(SlideBitsSent(m_depthCode, true), m_width) * static_cast<size_t>(m_height);
    return m_depthCode == SLIDE_DEPTH_FOUR_GREYS ? BitmapSize() / 2 : BitmapSize();
}

namespace {

// The zoom as a transform of image pixels: x' = (x - left) × sx, y' = (y - top) × sy.
struct ZoomTransform {
    double left = 0, top = 0, sx = 1, sy = 1;

    ZoomTransform(int width, int height, const std::optional<ZoomRequest>& zoom) {
        if (!zoom || zoom->width <= 0 || zoom->height <= 0) return;
        double w = zoom->width, h = zoom->height;
        left = zoom->x;
        top = zoom->y;
        // A rectangle smaller than an eighth of the image is widened about its centre.
        const double minWidth = static_cast<double>(width) / SlideEncoder::kMaxZoom;
        const double minHeight = static_cast<double>(height) / SlideEncoder::kMaxZoom;
        if (w < minWidth) {
            left -= (minWidth - w) / 2;
            w = minWidth;
        }
        if (h < minHeight) {
            top -= (minHeight - h) / 2;
            h = minHeight;
        }
        sx = width / w;
        sy = height / h;
    }
    PixelRect Map(const PixelRect& r) const {
        return {static_cast<int>(std::trunc((r.left - left) * sx)), static_cast<int>(std::trunc((r.top - top) * sy)),
                static_cast<int>(std::trunc((r.right - left) * sx)), static_cast<int>(std::trunc((r.bottom - top) * sy))};
    }
};

}  // namespace

PixelRect SlideEncoder::ZoomTarget(int width, int height, const std::optional<ZoomRequest>& zoom) {
    return ZoomTransform(width, height, zoom).Map({0, 0, width, height});
}

std::pair<int, int> SlideEncoder::RenderSize(const std::optional<ZoomRequest>& zoom, int maxSide) const {
    const ZoomTransform transform(m_width, m_height, zoom);
    const double w = m_width * transform.sx, h = m_height * transform.sy;
    const double shrink = std::min(1.0, maxSide / std::max(w, h));
    return {std::max(1, static_cast<int>(std::lround(w * shrink))), std::max(1, static_cast<int>(std::lround(h * shrink)))};
}

bool SlideEncoder::DrawSlide(const RgbPicture& picture, const std::optional<ZoomRequest>& zoom) {
    m_image.clear();
    // Fitted into the whole image first, so a zoom enlarges the slide with its bars as the
    // handheld saw them, even when the asked rectangle has another shape than the image.
    const PixelRect fitted = FitRect(picture.width, picture.height, {0, 0, m_width, m_height});
    const PixelRect target = ZoomTransform(m_width, m_height, zoom).Map(fitted);
    if (m_jpeg) return DrawJpeg(picture, target);
    if (!m_bitmap) Build();
    if (!m_bitmap) return false;
    if (!DrawPicture(*m_bitmap, picture, target, *m_map)) return false;
    if (m_depthCode == SLIDE_DEPTH_256_COLOURS && !m_palm) FillOutside8(*m_bitmap, target, kCubeWhite);
    m_image.resize(m_header.size() + DataSize());
    std::memcpy(m_image.data(), m_header.data(), m_header.size());
    PackSlideData(*m_bitmap, m_depthCode, m_palm, m_image.data() + m_header.size());
    return true;
}

bool SlideEncoder::DrawJpeg(const RgbPicture& picture, const PixelRect& target) {
    // White bars, as the palette formats have.
    m_canvas.assign(static_cast<size_t>(m_width) * static_cast<size_t>(m_height) * 3, 0xFF);
    if (!DrawPictureRgb(m_canvas, m_width, m_height, picture, target)) return false;
    m_image.assign(SLIDE_JPEG_HEADER_SIZE, 0);
    if (!WriteJpeg(m_canvas, m_width, m_height, kJpegQuality, m_image)) {
        m_image.clear();
        return false;
    }
    const size_t length = m_image.size() - SLIDE_JPEG_HEADER_SIZE;
    const uint64_t fields = static_cast<uint64_t>(m_width) | static_cast<uint64_t>(m_height) << 16 |
                            static_cast<uint64_t>(length) << 32;
    for (size_t i = 0; i < SLIDE_JPEG_HEADER_SIZE; ++i) m_image[i] = static_cast<uint8_t>(fields >> (8 * i));
    return true;
}
