/*
 * Maps RGB colours to palette indices, by least squared distance or by nearest luma. The
 * constructor lists the entries allowed and builds the one table its match mode needs; Map and
 * MapRow then read that table without changing it. For colours, the RGB cube is cut into cells
 * that list the entries able to win there; for luma, short steps hold the winner, with a full
 * search where the winner changes within a step.
 */
#include "palette_map.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

// Also used as the width of the r, g and b parts of a cell number, which works because 256 / 16 =
// 16 cells per axis again take 4 bits.
constexpr int kCellBits = 4;
constexpr int kCellSide = 1 << kCellBits;
constexpr int kCellsPerAxis = 256 / kCellSide;
constexpr int kCells = kCellsPerAxis * kCellsPerAxis * kCellsPerAxis;

constexpr int kLumaStepBits = 8;
constexpr int kMaxLuma = 1000 * 255;
// Above any uint8_t, so no palette index is mistaken for it.
constexpr uint16_t kMixedStep = 0xFFFF;

// The weights add up to 1000, so white gives 255000 and nothing is rounded.
int Luma1000(int r, int g, int b) { return 299 * r + 587 * g + 114 * b; }
int Luma1000(uint32_t rgb) { return Luma1000(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF); }

// Least and greatest squared distance along one axis from `v` to the span [lo, lo + side - 1].
int AxisMin(int v, int lo) {
    const int hi = lo + kCellSide - 1;
    const int d = v < lo ? lo - v : (v > hi ? v - hi : 0);
    return d * d;
}
int AxisMax(int v, int lo) {
    const int d = std::max(std::abs(v - lo), std::abs(v - (lo + kCellSide - 1)));
    return d * d;
}

}  // namespace

PaletteMap::PaletteMap(std::span<const RGBQUAD> palette, Match match, std::span<const uint8_t> choices)
    : m_match(match) {
    // Keeps the palette's own index with the entry, so a shortened or reordered choice still
    // yields palette indices; choices past the palette are skipped.
    auto add = [&](size_t index) {
        if (index >= palette.size()) return;
        const RGBQUAD& q = palette[index];
        m_entries.push_back({q.rgbRed, q.rgbGreen, q.rgbBlue, static_cast<uint8_t>(index)});
        m_lumas.push_back(Luma1000(q.rgbRed, q.rgbGreen, q.rgbBlue));
    };
    if (choices.empty())
        for (size_t i = 0; i < palette.size() && i < 256; ++i) add(i);
    else
        for (uint8_t i : choices) add(i);
    if (m_match == Match::NearestColour)
        BuildCells();
    else
        BuildLumaSteps();
}

void PaletteMap::BuildCells() {
    // One start more than there are cells, so a cell's list ends where the next begins.
    m_cellStart.assign(kCells + 1, 0);
    std::vector<int> least(m_entries.size());
    for (int cell = 0; cell < kCells; ++cell) {
        const int r0 = (cell >> (2 * kCellBits)) * kCellSide;
        const int g0 = (cell >> kCellBits & (kCellsPerAxis - 1)) * kCellSide;
        const int b0 = (cell & (kCellsPerAxis - 1)) * kCellSide;
        // An entry whose nearest point of the cell is farther than some entry's farthest point
        // can never win inside the cell; ties are kept, so the first listed still wins them.
        int bound = INT_MAX;
        for (size_t i = 0; i < m_entries.size(); ++i) {
            const Entry& e = m_entries[i];
            least[i] = AxisMin(e.r, r0) + AxisMin(e.g, g0) + AxisMin(e.b, b0);
            bound = std::min(bound, AxisMax(e.r, r0) + AxisMax(e.g, g0) + AxisMax(e.b, b0));
        }
        m_cellStart[cell] = static_cast<uint32_t>(m_cellEntries.size());
        // A second pass, as the bound is final only after the first. The entry that set it passes,
        // so a cell stays empty only when there are no entries.
        for (size_t i = 0; i < m_entries.size(); ++i)
            if (least[i] <= bound) m_cellEntries.push_back(m_entries[i]);
    }
    m_cellStart.back() = static_cast<uint32_t>(m_cellEntries.size());
}

void PaletteMap::BuildLumaSteps() {
    // Each entry wins an interval of luma, so a step whose two ends agree maps to that entry
    // throughout.
    for (int low = 0; low <= kMaxLuma; low += 1 << kLumaStepBits) {
        // The last step starts at 254976 and is cut to end at 255000.
        const int high = std::min(kMaxLuma, low + (1 << kLumaStepBits) - 1);
        const uint8_t first = SearchLuma(low);
        m_lumaSteps.push_back(first == SearchLuma(high) ? first : kMixedStep);
    }
}

uint8_t PaletteMap::SearchLuma(int luma) const {
    int best = INT_MAX;
    uint8_t index = 0;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const int d = std::abs(luma - m_lumas[i]);
        if (d < best) {
            best = d;
            index = m_entries[i].index;
        }
    }
    return index;
}

inline uint8_t PaletteMap::MapLuma(uint32_t rgb) const {
    const int luma = Luma1000(rgb);
    const uint16_t step = m_lumaSteps[luma >> kLumaStepBits];
    return step != kMixedStep ? static_cast<uint8_t>(step) : SearchLuma(luma);
}

inline uint8_t PaletteMap::MapColour(uint32_t rgb) const {
    const int r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    // 0x80FF10 gives 8, 15 and 1, so cell 0x8F1.
    const int cell = (r >> kCellBits) << (2 * kCellBits) | (g >> kCellBits) << kCellBits | b >> kCellBits;
    const Entry* e = m_cellEntries.data() + m_cellStart[cell];
    const Entry* end = m_cellEntries.data() + m_cellStart[cell + 1];
    if (end - e <= 1) return e == end ? 0 : e->index;
    int best = INT_MAX;
    uint8_t index = 0;
    for (; e != end; ++e) {
        const int d = (r - e->r) * (r - e->r) + (g - e->g) * (g - e->g) + (b - e->b) * (b - e->b);
        // The index is updated before best, since the test needs the old best; a tie keeps the
        // entry listed first.
        index = d < best ? e->index : index;
        best = std::min(best, d);
    }
    return index;
}

uint8_t PaletteMap::Map(uint32_t rgb) const {
    return m_match == Match::NearestLuma ? MapLuma(rgb) : MapColour(rgb);
}

void PaletteMap::MapRow(const uint32_t* rgb, uint8_t* indices, size_t count) const {
    // Rendered slides are mostly runs of one colour, so a repeat takes the index just found.
    uint32_t last = 0;
    // Matches last = 0 from the start, so a black first pixel needs no further lookup.
    uint8_t lastIndex = Map(0);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t colour = rgb[i] & 0xFFFFFF;
        if (colour != last) {
            last = colour;
            lastIndex = m_match == Match::NearestLuma ? MapLuma(colour) : MapColour(colour);
        }
        indices[i] = lastIndex;
    }
}
