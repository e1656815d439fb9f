#include "slide_image.h"

#include <algorithm>
#include <cstring>

#include "show_commands.h"

SlideImageResult DecodeSlideImage(std::span<const uint8_t> bytes) {
    SlideImageResult result;
    if (bytes.empty()) return result;
    BitmapInfoView info;
    std::optional<Dib> bitmap;
    if (ParseBitmapInfo(bytes, info) == DibError::None) bitmap = Dib::Create(info.header, info.palette);
    const bool packed = info.header.biCompression == SHOW_COMPRESSION_TWO_BIT;
    // The packed form fills a 4-bit bitmap; any other depth with that marker cannot be laid out.
    if (!bitmap || (packed && bitmap->BitCount() != 4)) {
        result.garbled = true;
        return result;
    }
    std::span<uint8_t> bits = bitmap->Bits();
    if (packed) {
        // Rows are whole words, so the pixel memory is always an even number of bytes.
        const size_t count = std::min(info.pixelData.size(), bits.size() / 2);
        for (size_t i = 0; i < count; ++i) ExpandTwoBitByte(info.pixelData[i], &bits[2 * i]);
    } else {
        const size_t count = std::min(info.pixelData.size(), bits.size());
        if (count) std::memcpy(bits.data(), info.pixelData.data(), count);
    }
    result.bitmap = std::make_shared<const Dib>(std::move(*bitmap));
    return result;
}
