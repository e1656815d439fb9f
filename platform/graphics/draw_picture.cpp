#include "draw_picture.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The picture pixels [first, last) that bitmap pixel `i` of a span of `target` pixels covers,
// for each visible i; at least one pixel, so enlarging repeats pixels.
struct SourceSpan {
    int first, last;
};
std::vector<SourceSpan> SourceSpans(int pictureSize, int targetStart, int targetSize, int visibleFrom, int visibleTo) {
    std::vector<SourceSpan> spans;
    spans.reserve(std::max(0, visibleTo - visibleFrom));
    for (int t = visibleFrom; t < visibleTo; ++t) {
        const int64_t i = t - targetStart;
        const int first = static_cast<int>(i * pictureSize / targetSize);
        const int last = std::max(first + 1, static_cast<int>((i + 1) * pictureSize / targetSize));
        spans.push_back({first, last});
    }
    return spans;
}

// sum / n rounded to nearest, halves up: a multiply by the reciprocal, corrected to be exact.
uint32_t RoundedMean(uint64_t sum, uint64_t n, double reciprocal) {
    const uint64_t x = sum + n / 2;
    uint64_t q = static_cast<uint64_t>(static_cast<double>(x) * reciprocal);
    if (q * n > x) --q;
    if ((q + 1) * n <= x) ++q;
    return static_cast<uint32_t>(q);
}

// One row of the target: the mean colour of the picture pixels each visible pixel covers.
class RowSampler {
public:
    RowSampler(const RgbPicture& picture, std::vector<SourceSpan> columns)
        : m_picture(picture), m_columns(std::move(columns)) {
        m_single = std::all_of(m_columns.begin(), m_columns.end(), [](const SourceSpan& s) { return s.last - s.first == 1; });
        m_straight = m_single && std::adjacent_find(m_columns.begin(), m_columns.end(), [](const SourceSpan& a, const SourceSpan& b) {
                                     return b.first != a.first + 1;
                                 }) == m_columns.end();
    }

    // The row's colours: in `out`, or straight from the picture when it is drawn at its own size.
    const uint32_t* Sample(const SourceSpan& rows, uint32_t* out) {
        const size_t count = m_columns.size();
        const int height = rows.last - rows.first;
        if (m_straight && height == 1) return Line(rows.first) + m_columns.front().first;
        if (m_single && height == 1) {
            const uint32_t* in = Line(rows.first);
            for (size_t i = 0; i < count; ++i) out[i] = in[m_columns[i].first];
            return out;
        }
        // Down the rows first, one total per picture column in straight loops; then across,
        // through running totals, so each column's sum is one difference.
        const int from = m_columns.front().first, width = m_columns.back().last - from;
        for (auto& channel : m_columnTotals) channel.assign(width, 0);
        for (int y = rows.first; y < rows.last; ++y) {
            const uint32_t* in = Line(y) + from;
            for (int x = 0; x < width; ++x) {
                m_columnTotals[0][x] += in[x] >> 16 & 0xFF;
                m_columnTotals[1][x] += in[x] >> 8 & 0xFF;
                m_columnTotals[2][x] += in[x] & 0xFF;
            }
        }
        for (int c = 0; c < 3; ++c) {
            m_running[c].resize(width + 1);
            m_running[c][0] = 0;
            for (int x = 0; x < width; ++x) m_running[c][x + 1] = m_running[c][x] + m_columnTotals[c][x];
        }
        for (size_t i = 0; i < count; ++i) {
            const int first = m_columns[i].first - from, last = m_columns[i].last - from;
            const uint64_t n = static_cast<uint64_t>(last - first) * height;
            const double reciprocal = 1.0 / static_cast<double>(n);
            uint32_t colour = 0;
            for (int c = 0; c < 3; ++c)
                colour = colour << 8 | RoundedMean(m_running[c][last] - m_running[c][first], n, reciprocal);
            out[i] = colour;
        }
        return out;
    }

private:
    const uint32_t* Line(int y) const { return m_picture.pixels.data() + static_cast<size_t>(y) * m_picture.width; }

    const RgbPicture& m_picture;
    std::vector<SourceSpan> m_columns;
    // Red, green and blue: totals of each picture column over the rows, and their running sums.
    std::vector<uint32_t> m_columnTotals[3];
    std::vector<uint64_t> m_running[3];
    bool m_single = false;    // every column takes one picture pixel
    bool m_straight = false;  // and the next one along
};

// Palette indices into a cleared row from pixel `x0` on, leftmost pixel in the high bits. Each
// byte is built in a register and stored once.
void PackRow(uint8_t* row, int bits, int x0, const std::vector<uint8_t>& indices) {
    if (bits == 8) {
        std::memcpy(row + x0, indices.data(), indices.size());
        return;
    }
    const int perByte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    uint8_t* out = row + x0 / perByte;
    int filled = x0 % perByte;
    unsigned byte = 0;
    for (uint8_t index : indices) {
        byte = byte << bits | (index & mask);
        if (++filled == perByte) {
            *out++ |= static_cast<uint8_t>(byte);
            byte = 0;
            filled = 0;
        }
    }
    if (filled > 0) *out |= static_cast<uint8_t>(byte << (8 - filled * bits));
}

}  // namespace

PixelRect FitRect(int pictureWidth, int pictureHeight, const PixelRect& target) {
    const int64_t tw = target.Width(), th = target.Height();
    if (pictureWidth <= 0 || pictureHeight <= 0 || tw <= 0 || th <= 0) return target;
    int64_t w = tw, h = th;
    if (tw * pictureHeight <= th * pictureWidth)
        h = std::max<int64_t>(1, (2 * tw * pictureHeight + pictureWidth) / (2 * pictureWidth));
    else
        w = std::max<int64_t>(1, (2 * th * pictureWidth + pictureHeight) / (2 * pictureHeight));
    const int left = target.left + static_cast<int>((tw - w) / 2);
    const int top = target.top + static_cast<int>((th - h) / 2);
    return {left, top, left + static_cast<int>(w), top + static_cast<int>(h)};
}

bool DrawPicture(Dib& bitmap, const RgbPicture& picture, const PixelRect& target, const PaletteMap& map) {
    bitmap.Clear();
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() < static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) ||
        bitmap.BitCount() > 8)
        return false;
    if (target.Width() <= 0 || target.Height() <= 0) return true;

    const int x0 = std::max(target.left, 0), x1 = std::min(target.right, bitmap.Width());
    const int y0 = std::max(target.top, 0), y1 = std::min(target.bottom, bitmap.Height());
    if (x0 >= x1 || y0 >= y1) return true;
    RowSampler sampler(picture, SourceSpans(picture.width, target.left, target.Width(), x0, x1));
    const std::vector<SourceSpan> rows = SourceSpans(picture.height, target.top, target.Height(), y0, y1);
    std::vector<uint32_t> colours(x1 - x0);
    std::vector<uint8_t> indices(x1 - x0);
    for (int y = y0; y < y1; ++y) {
        map.MapRow(sampler.Sample(rows[y - y0], colours.data()), indices.data(), indices.size());
        PackRow(bitmap.Row(y), bitmap.BitCount(), x0, indices);
    }
    return true;
}

bool DrawPictureRgb(std::span<uint8_t> canvas, int width, int height, const RgbPicture& picture,
                    const PixelRect& target) {
    if (picture.width <= 0 || picture.height <= 0 || width <= 0 || height <= 0 ||
        picture.pixels.size() < static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) ||
        canvas.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 3)
        return false;
    if (target.Width() <= 0 || target.Height() <= 0) return true;
    const int x0 = std::max(target.left, 0), x1 = std::min(target.right, width);
    const int y0 = std::max(target.top, 0), y1 = std::min(target.bottom, height);
    if (x0 >= x1 || y0 >= y1) return true;
    RowSampler sampler(picture, SourceSpans(picture.width, target.left, target.Width(), x0, x1));
    const std::vector<SourceSpan> rows = SourceSpans(picture.height, target.top, target.Height(), y0, y1);
    std::vector<uint32_t> colours(x1 - x0);
    for (int y = y0; y < y1; ++y) {
        const uint32_t* in = sampler.Sample(rows[y - y0], colours.data());
        uint8_t* out = canvas.data() + (static_cast<size_t>(y) * width + x0) * 3;
        for (int i = 0; i < x1 - x0; ++i, out += 3) {
            out[0] = static_cast<uint8_t>(in[i] >> 16);
            out[1] = static_cast<uint8_t>(in[i] >> 8);
            out[2] = static_cast<uint8_t>(in[i]);
        }
    }
    return true;
}

bool DrawPictureFitted(Dib& bitmap, const RgbPicture& picture, const PixelRect& target, const PaletteMap& map) {
    return DrawPicture(bitmap, picture, FitRect(picture.width, picture.height, target), map);
}
