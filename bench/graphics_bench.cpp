// tavolin_graphics_bench: a rendered picture drawn fitted onto a slide bitmap and mapped to its
// palette, for each picture format at the two handheld sizes, beside a full palette search, a
// plain pass over the picture and a memcpy of the bitmap.
#include <benchmark/benchmark.h>

#include <climits>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "draw_picture.h"
#include "palettes.h"

namespace {

// The spans are views, so whatever palette and choices point to must outlive the last benchmark
// run. choices is filled for grey4 alone and empty for the two colour formats.
struct Format {
    const char* name;
    int bits;
    std::span<const RGBQUAD> palette;
    PaletteMap::Match match;
    std::span<const uint8_t> choices;
};
// cube256 views just the first kColourCubeEntries colours, so both the map and the full search
// leave out whatever follows them in the palette.
const Format kFormats[] = {
    {"grey4", 4, SixteenColourPalette(), PaletteMap::Match::NearestLuma, kFourGreyIndices},
    {"colour16", 4, SixteenColourPalette(), PaletteMap::Match::NearestColour, {}},
    {"cube256", 8, std::span(ColourCubePalette()).first(kColourCubeEntries), PaletteMap::Match::NearestColour, {}},
};

// A slide: white page, a blue title band, dark text strokes, a photo in the lower right, with
// anti-aliased edges, as an export filter draws one. "photo" fills the whole page with the photo.
std::vector<uint32_t> Picture(int width, int height, bool photoOnly) {
    // The page starts white, so a pixel that no branch below touches stays background.
    std::vector<uint32_t> pixels(size_t(width) * height, 0xFFFFFF);
    // The fixed seed gives the same picture for the same size in every run, which keeps timings
    // comparable.
    std::mt19937 random(1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t& p = pixels[size_t(y) * width + x];
            // The photo is tested first, so with photoOnly the band and text branches are never
            // reached.
            const bool photo = photoOnly || (x > width / 2 && y > height / 2);
            if (photo) {
                // Red grows with x and green with y, from 0 to at most 254: at x = 1599 of 1600,
                // 255 * 1599 / 1600 gives 254.
                const uint32_t r = 255 * x / width, g = 255 * y / height, b = (x ^ y) & 0xFF;
                // The noise adds 0 to 15 and wraps at 256 so that a channel can't spill into its
                // neighbour: 254 + 15 = 269 becomes 13.
                p = (r + random() % 16) % 256 << 16 | (g + random() % 16) % 256 << 8 | b;
            } else if (y < height / 6) {
                p = 0x1F3F9F;
            } else if ((y / 12) % 3 == 0 && (x / 7) % 5 != 0 && x > width / 12) {
                // Text fills 12 rows of every 36, as four 7-pixel glyphs and a 7-pixel gap. On a
                // 1600x1200 slide, row 216 is text (216 / 12 = 18, divisible by 3); there x = 140
                // falls in a gap and x = 147 starts a glyph, whose first column is grey.
                p = (x % 7 == 0 || y % 12 == 0) ? 0x808080 : 0x202020;  // glyph edges
            }
        }
    return pixels;
}

void BM_DrawFitted(benchmark::State& state, const Format& format, int width, int height, int sourceWidth,
                   int sourceHeight, bool photo) {
    // The bitmap gets a whole palette, chosen by entry count, while the map below works from the
    // format's own span. A new format with 16 other colours would need a choice of its own here.
    std::optional<Dib> dib = Dib::Create(width, height, format.bits, format.palette.size() == 16
                                                                         ? std::span<const RGBQUAD>(SixteenColourPalette())
                                                                         : std::span<const RGBQUAD>(ColourCubePalette()));
    // Built before the timed loop, so its cost shows up in BM_BuildMap and not here.
    const PaletteMap map(format.palette, format.match, format.choices);
    const std::vector<uint32_t> pixels = Picture(sourceWidth, sourceHeight, photo);
    const RgbPicture picture{sourceWidth, sourceHeight, pixels};
    for (auto _ : state) {
        if (!DrawPictureFitted(*dib, picture, {0, 0, width, height}, map)) state.SkipWithError("drawing failed");
        // Together these two calls make the compiler treat the bitmap's bytes as read, so the
        // drawing can't be dropped as dead work.
        benchmark::DoNotOptimize(dib->Bits().data());
        benchmark::ClobberMemory();
    }
    // Counts the pixels of the target bitmap, not of the source picture.
    state.counters["pixels"] = double(width) * height;
}

// The same picture at the bitmap's size, each pixel mapped by comparing every palette entry:
// what the lookup saves.
void BM_FullSearch(benchmark::State& state, const Format& format, int width, int height, bool photo) {
    const std::vector<uint32_t> pixels = Picture(width, height, photo);
    std::vector<uint8_t> out(pixels.size());
    std::vector<int> entries;
    for (size_t i = 0; i < format.palette.size(); ++i) entries.push_back(int(i));
    for (auto _ : state) {
        for (size_t k = 0; k < pixels.size(); ++k) {
            const int r = pixels[k] >> 16 & 0xFF, g = pixels[k] >> 8 & 0xFF, b = pixels[k] & 0xFF;
            // Starting at INT_MAX lets the first entry always win, and the strict comparison below
            // keeps the lowest index on a tie.
            int best = INT_MAX, index = 0;
            for (int i : entries) {
                const RGBQUAD& q = format.palette[i];
                // Squared distance, at most 3 * 255 * 255 = 195075, so int is ample. The title
                // blue 0x1F3F9F against black gives 961 + 3969 + 25281 = 30211.
                const int d = (r - q.rgbRed) * (r - q.rgbRed) + (g - q.rgbGreen) * (g - q.rgbGreen) +
                              (b - q.rgbBlue) * (b - q.rgbBlue);
                if (d < best) best = d, index = i;
            }
            // One byte per pixel even for the 4-bit palette; indices are not packed in pairs here.
            out[k] = static_cast<uint8_t>(index);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

// Adding up the three channels of every picture pixel once: the least any shrinking of the whole
// picture does.
void BM_ReadPicture(benchmark::State& state, int width, int height) {
    const std::vector<uint32_t> pixels = Picture(width, height, false);
    for (auto _ : state) {
        uint64_t r = 0, g = 0, b = 0;
        for (uint32_t p : pixels) {
            r += p >> 16 & 0xFF;
            g += p >> 8 & 0xFF;
            b += p & 0xFF;
        }
        // Using the sum keeps the compiler from removing the loop.
        benchmark::DoNotOptimize(r + g + b);
    }
}

// Copying the finished bitmap's bytes once: the floor any drawing sits on.
void BM_Memcpy(benchmark::State& state, int width, int height, int bits) {
    // The size counts whole rows with their padding, not just the pixels.
    std::vector<uint8_t> from(DibStride(width, bits) * height, 1), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

void BM_BuildMap(benchmark::State& state, const Format& format) {
    for (auto _ : state) {
        // Constructed anew in each iteration, so destroying the map is timed as well.
        PaletteMap map(format.palette, format.match, format.choices);
        benchmark::DoNotOptimize(&map);
    }
}

}  // namespace

int main(int argc, char** argv) {
    struct Size {
        int width, height;
    };
    // The library keeps its own copies of the name and arguments, so the temporary strings and
    // loop variables may go before the runs start.
    for (const Format& f : kFormats) {
        for (Size s : {Size{228, 171}, Size{500, 375}}) {
            const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
            for (bool photo : {false, true}) {
                const std::string content = photo ? "photo" : "slide";
                benchmark::RegisterBenchmark(("draw/" + std::string(f.name) + "/" + size + "/" + content + "/from_1600x1200").c_str(),
                                             BM_DrawFitted, f, s.width, s.height, 1600, 1200, photo)
                    ->Unit(benchmark::kMicrosecond);
                benchmark::RegisterBenchmark(("draw/" + std::string(f.name) + "/" + size + "/" + content + "/from_1920x1080").c_str(),
                                             BM_DrawFitted, f, s.width, s.height, 1920, 1080, photo)
                    ->Unit(benchmark::kMicrosecond);
                benchmark::RegisterBenchmark(("draw/" + std::string(f.name) + "/" + size + "/" + content + "/same_size").c_str(),
                                             BM_DrawFitted, f, s.width, s.height, s.width, s.height, photo)
                    ->Unit(benchmark::kMicrosecond);
                // The full search compares colour distance over the whole palette, so it is no
                // counterpart to grey4's luma match on chosen entries.
                if (f.match == PaletteMap::Match::NearestColour)
                    benchmark::RegisterBenchmark(("full_search/" + std::string(f.name) + "/" + size + "/" + content).c_str(),
                                                 BM_FullSearch, f, s.width, s.height, photo)
                        ->Unit(benchmark::kMicrosecond);
            }
            benchmark::RegisterBenchmark(("memcpy/" + size + "/" + std::to_string(f.bits) + "bit").c_str(), BM_Memcpy,
                                         s.width, s.height, f.bits)
                ->Unit(benchmark::kMicrosecond);
        }
        benchmark::RegisterBenchmark(("build_map/" + std::string(f.name)).c_str(), BM_BuildMap, f)->Unit(benchmark::kMicrosecond);
    }
    for (Size s : {Size{1600, 1200}, Size{1920, 1080}})
        benchmark::RegisterBenchmark(("read_picture/" + std::to_string(s.width) + "x" + std::to_string(s.height)).c_str(),
                                     BM_ReadPicture, s.width, s.height)
            ->Unit(benchmark::kMicrosecond);
    // Initialize takes the flags it knows out of argv; anything left over is reported and ends the
    // program before a benchmark runs.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
