// A slide picture as a handheld receives it: header, palette and rows from the wire. A bitmap that
// parses must hold exactly the rows its header describes, and every pixel must be readable.
#include <cstdlib>

#include "dib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const DibParse parsed = ParseDib(std::span<const uint8_t>(data, size));
    if (!parsed.bitmap) {
        if (parsed.error == DibError::None) std::abort();
        return 0;
    }
    const Dib& dib = *parsed.bitmap;
    if (dib.Bits().size() != dib.Stride() * size_t(dib.Height())) std::abort();
    if (dib.Palette().size() != DibPaletteEntries(dib.BitCount())) std::abort();
    volatile unsigned sink = 0;  // keeps the reads from being optimised away
    for (int y = 0; y < dib.Height(); ++y) {
        for (int x = 0; x < dib.Width(); ++x) {
            const uint8_t index = dib.Index(x, y);
            if (dib.BitCount() <= 8 && index >= dib.Palette().size()) std::abort();
            sink = sink + index;
        }
    }
    return 0;
}
