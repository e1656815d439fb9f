// tavolin_deckpad_bench: a slide picture as DeckPad receives and paints it (decoded from the
// packet's bytes into a bitmap, made into an image, drawn into the picture window with its frame),
// for a large 8-bit picture and a small packed grey one, beside a memcpy of the same bytes and
// beside Qt's own conversion of an equivalent indexed image. Ends with the ratios.
#include <benchmark/benchmark.h>

#include <QImage>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dib_qimage.h"
#include "palettes.h"
#include "show_commands.h"
#include "slide_image.h"
#include "slide_picture.h"

namespace {

struct Case {
    const char* name;
    int width, height, bits;
    bool packed;
};
const Case kCases[] = {
    {"8bit_500x375", 500, 375, 8, false},
    {"2bit_228x171", 228, 171, 4, true},
};

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// The picture part of an image packet: header, palette, rows of varied indices.
std::vector<uint8_t> PictureBytes(const Case& c) {
    std::vector<uint8_t> out;
    Put32(out, 40);
    Put32(out, uint32_t(c.width));
    Put32(out, uint32_t(c.height));
    out.insert(out.end(), {1, 0, uint8_t(c.bits), 0});
    Put32(out, c.packed ? SHOW_COMPRESSION_TWO_BIT : 0);
    for (int i = 0; i < 5; ++i) Put32(out, 0);
    const size_t entries = DibPaletteEntries(c.bits);
    for (size_t i = 0; i < entries; ++i) {
        const RGBQUAD q = c.bits == 8 ? ColourCubePalette()[i] : SixteenColourPalette()[i];
        out.insert(out.end(), {q.rgbBlue, q.rgbGreen, q.rgbRed, 0});
    }
    const size_t rowBytes = DibStride(c.width, c.bits) / (c.packed ? 2 : 1);
    std::mt19937 random(7);
    for (size_t i = 0; i < rowBytes * size_t(c.height); ++i)
        out.push_back(uint8_t(c.bits == 8 ? random() % kColourCubeEntries : random()));
    return out;
}

// The same picture as Qt holds an indexed one: 8 bits per pixel with a colour table.
QImage IndexedImage(const Case& c) {
    QImage image(c.width, c.height, QImage::Format_Indexed8);
    QList<QRgb> table;
    const size_t entries = c.bits == 8 ? 256 : 16;
    for (size_t i = 0; i < entries; ++i) {
        const RGBQUAD q = c.bits == 8 ? ColourCubePalette()[i] : SixteenColourPalette()[i];
        table.push_back(qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue));
    }
    image.setColorTable(table);
    std::mt19937 random(7);
    for (int y = 0; y < c.height; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < c.width; ++x) line[x] = uchar(c.bits == 8 ? random() % kColourCubeEntries : random() % 4);
    }
    return image;
}

void DecodeAndPaint(benchmark::State& state, const Case& c) {
    const std::vector<uint8_t> bytes = PictureBytes(c);
    // The window the picture goes into: as wide as the picture and its frame.
    const QSize window(c.width + 4, c.height + 4);
    // The picture window keeps its image and canvas from one slide to the next.
    QImage picture, canvas;
    for (auto _ : state) {
        SlideImageResult decoded = DecodeSlideImage(bytes);
        DibToQImage(*decoded.bitmap, picture);
        DeckRect area;
        RenderPicture(canvas, window, {&picture, false, false, false}, &area);
        benchmark::DoNotOptimize(canvas.constBits());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void Memcpy(benchmark::State& state, const Case& c) {
    const std::vector<uint8_t> bytes = PictureBytes(c);
    std::vector<uint8_t> copy(bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void QtConversion(benchmark::State& state, const Case& c) {
    const QImage indexed = IndexedImage(c);
    for (auto _ : state) {
        QImage converted = indexed.convertToFormat(QImage::Format_RGB32);
        benchmark::DoNotOptimize(converted.constBits());
    }
}

// Keeps each run's time per picture for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions, their mean stands for the case.
        for (const Run& run : runs)
            if (run.aggregate_name.empty() || run.aggregate_name == "mean")
                m_times[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-14s %14s %12s %12s %16s %14s\n", "picture", "decode+paint", "memcpy", "qt convert",
                    "paint/memcpy", "paint/qt");
        for (const Case& c : kCases) {
            const double paint = Time("decode_paint/", c), copy = Time("memcpy/", c), qt = Time("qt_convert/", c);
            if (paint <= 0 || copy <= 0 || qt <= 0) continue;
            std::printf("%-14s %11.3f ms %9.4f ms %9.3f ms %15.1fx %13.2fx\n", c.name, paint / 1e6, copy / 1e6,
                        qt / 1e6, paint / copy, paint / qt);
        }
    }

private:
    double Time(const std::string& prefix, const Case& c) const {
        auto found = m_times.find(prefix + c.name);
        return found == m_times.end() ? 0 : found->second;
    }
    std::map<std::string, double> m_times;  // nanoseconds, as the runs report them
};

}  // namespace

int main(int argc, char** argv) {
    for (const Case& c : kCases) {
        benchmark::RegisterBenchmark((std::string("decode_paint/") + c.name).c_str(), DecodeAndPaint, c)
            ->Unit(benchmark::kNanosecond);
        benchmark::RegisterBenchmark((std::string("memcpy/") + c.name).c_str(), Memcpy, c)->Unit(benchmark::kNanosecond);
        benchmark::RegisterBenchmark((std::string("qt_convert/") + c.name).c_str(), QtConversion, c)
            ->Unit(benchmark::kNanosecond);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
