// Colours to palette indices: the nearest entry in RGB, or the nearest grey by luma.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "dib.h"

class PaletteMap {
public:
    enum class Match {
        NearestColour,  // least squared distance in RGB
        NearestLuma,    // least difference of Rec. 601 luma, 0.299 R + 0.587 G + 0.114 B
    };

    // Chooses among `choices` (indices into `palette`; empty means every entry). On a tie the
    // entry listed first wins.
    PaletteMap(std::span<const RGBQUAD> palette, Match match, std::span<const uint8_t> choices = {});

    // `rgb` as 0xAARRGGBB; alpha is not looked at.
    uint8_t Map(uint32_t rgb) const;
    // Map for each of `count` colours.
    void MapRow(const uint32_t* rgb, uint8_t* indices, size_t count) const;

private:
    struct Entry {
        uint8_t r, g, b, index;
    };

    uint8_t MapColour(uint32_t rgb) const;
    uint8_t MapLuma(uint32_t rgb) const;
    uint8_t SearchLuma(int luma) const;
    void BuildCells();
    void BuildLumaSteps();

    Match m_match;
    std::vector<Entry> m_entries;  // in choice order
    std::vector<int> m_lumas;      // each entry's luma × 1000, exact in integers
    // RGB space in cells of 16 × 16 × 16 colours; each cell lists the entries that can be nearest
    // to some colour in it, so a lookup compares a few entries yet gives what a full search would.
    std::vector<uint32_t> m_cellStart;  // 4097 offsets into m_cellEntries
    std::vector<Entry> m_cellEntries;
    // Luma × 1000 in steps of 256: the index the whole step maps to, or kMixedStep where the
    // choice changes inside it and the entries are searched.
    std::vector<uint16_t> m_lumaSteps;
};
