// tavolin_slide_encoder_bench: packing a drawn slide bitmap into what the handheld gets, for every
// depth code and layout at the two handheld sizes, beside a memcpy of the same bitmap bytes; and
// a whole slide drawn and packed (or compressed as JPEG) from a rendered picture at the fitted size.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "palettes.h"
#include "show_commands.h"
#include "slide_encoder.h"

namespace {

// Times slide packing and drawing under Google Benchmark, with runs registered in main from the
// format table instead of by macro. Each size gets a pack and a draw run per format plus two
// memcpy runs, 18 per size and 36 in all. The benchmark functions build their input before the
// timed loop from fixed seeds, so repeated runs work on the same data.
struct Format {
    const char* name;
    uint8_t slideFormat;
};
const Format kFormats[] = {
    {"bw_windows", 0x00}, {"grey4_windows", 0x01}, {"colour16_windows", 0x02}, {"colour256_windows", 0x03},
    {"bw_palm", 0x10},    {"grey4_palm", 0x11},    {"colour16_palm", 0x12},    {"colour256_palm", 0x13},
};

int DepthOf(uint8_t format) { return format & SLIDE_FORMAT_DEPTH_MASK; }

Dib Bitmap(const Format& f, int width, int height) {
    // Only the 256-colour depth starts from 8 bits per pixel; the others, black and white
    // included, start from a 4-bit bitmap.
    const bool wide = DepthOf(f.slideFormat) == SLIDE_DEPTH_256_COLOURS;
    Dib dib = *Dib::Create(width, height, wide ? 8 : 4,
                           wide ? std::span<const RGBQUAD>(ColourCubePalette()) : std::span<const RGBQUAD>(SixteenColourPalette()));
    std::mt19937 random(1);
    for (uint8_t& b : dib.Bits()) b = static_cast<uint8_t>(random());
    return dib;
}

void BM_Pack(benchmark::State& state, const Format& f, int width, int height) {
    const Dib dib = Bitmap(f, width, height);
    // PackSlideData is given no capacity for its output, so this buffer must be big enough
    // beforehand; it gets the bitmap's own byte count.
    std::vector<uint8_t> out(dib.Bits().size());
    const int depth = DepthOf(f.slideFormat);
    const bool palm = f.slideFormat & SLIDE_FORMAT_PALM;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PackSlideData(dib, depth, palm, out.data()));
        // Makes the writes to `out` count as observed, so the compiler can't drop them.
        benchmark::ClobberMemory();
    }
    // Counts bitmap bytes read, not packed bytes written, which keeps the rate comparable with
    // memcpy.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dib.Bits().size()));
}

void BM_Memcpy(benchmark::State& state, int width, int height, int bits) {
    std::vector<uint8_t> from(DibStride(width, bits) * height, 1), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(from.size()));
}

// What the plugin does per slide once the program has rendered it at the fitted size.
void BM_DrawSlide(benchmark::State& state, const Format& f, int width, int height) {
    // One encoder serves all iterations, so setting format and size stays outside the timing.
    SlideEncoder encoder;
    encoder.SetFormat(f.slideFormat);
    encoder.SetSize(width, height);
    std::vector<uint32_t> pixels(size_t(width) * height, 0xFFFFFF);
    std::mt19937 random(2);
    // The first half stays white and the rest becomes noise: at 228x171, 19494 of 38988 pixels
    // each. The mask clears the top byte, leaving 24 bits of colour.
    for (size_t i = pixels.size() / 2; i < pixels.size(); ++i) pixels[i] = random() & 0xFFFFFF;
    const RgbPicture picture{width, height, pixels};
    for (auto _ : state) {
        if (!encoder.DrawSlide(picture)) state.SkipWithError("drawing failed");
        benchmark::DoNotOptimize(encoder.Image().data());
    }
}

}  // namespace

int main(int argc, char** argv) {
    struct Size {
        int width, height;
    };
    for (Size s : {Size{228, 171}, Size{500, 375}}) {
        const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
        for (const Format& f : kFormats) {
            benchmark::RegisterBenchmark(("pack/" + std::string(f.name) + "/" + size).c_str(), BM_Pack, f, s.width, s.height)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("draw_slide/" + std::string(f.name) + "/" + size).c_str(), BM_DrawSlide, f, s.width,
                                         s.height)
                ->Unit(benchmark::kMicrosecond);
        }
        for (int bits : {4, 8})
            benchmark::RegisterBenchmark(("memcpy/" + std::to_string(bits) + "bit/" + size).c_str(), BM_Memcpy, s.width,
                                         s.height, bits)
                ->Unit(benchmark::kMicrosecond);
    }
    // Full colour: the slide drawn onto 24-bit pixels and compressed, at the handhelds' sizes
    // and at a phone's, and at a phone's whole screen.
    const Format jpeg{"jpeg", SLIDE_FORMAT_JPEG};
    for (Size s : {Size{228, 171}, Size{320, 240}, Size{500, 375}, Size{1170, 2532}})
        benchmark::RegisterBenchmark(("draw_slide/jpeg/" + std::to_string(s.width) + "x" + std::to_string(s.height)).c_str(),
                                     BM_DrawSlide, jpeg, s.width, s.height)
            ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
