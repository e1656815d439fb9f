// What DeckPad makes of the slide-show plugin's picture, titles and text payloads. A picture that
// decodes holds exactly the rows its header describes; nothing is read past the input.
#include <cstdlib>

#include "slide_image.h"
#include "slide_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const SlideImageResult image = DecodeSlideImage(bytes);
    if (image.bitmap) {
        if (image.garbled) std::abort();
        const Dib& dib = *image.bitmap;
        if (dib.Bits().size() != dib.Stride() * size_t(dib.Height())) std::abort();
        if (dib.Header().biCompression != 0) std::abort();
        volatile unsigned sink = 0;
        for (uint8_t b : dib.Bits()) sink = sink + b;
    } else if (!bytes.empty() && !image.garbled) {
        std::abort();
    }

    size_t characters = 0;
    for (const std::u16string& title : ParseTitles(bytes)) characters += title.size() + 1;
    if (characters > size + 1) std::abort();

    if (const std::optional<SlideText> text = ParseSlideText(bytes)) {
        // Every LF became CR LF; nothing else grew.
        if (text->text.size() + text->notes.size() > 2 * size) std::abort();
        const std::u16string shown = ComposeSlideText(&text->text, &text->notes, true, true);
        if (shown.size() > text->text.size() + text->notes.size() + 32) std::abort();
    }
    return 0;
}
