// The image filters on the rect sizes that stroke compositing hands them every frame, with the
// inputs the strokes use. Reported as ns_per_pixel (time per output pixel).

#include "platform/graphics/Image.h"
#include "platform/imaging/Filter.h"
#include "platform/imaging/FilterContext.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

namespace {

using namespace qvx;

// Pencil-like content: grey marks of varying coverage over about half of the rect, the rest
// transparent, so both the work on ink and the skipping of empty space count.
ImageRef strokeImage(int side, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<PixelWord> pixels(std::size_t(side) * side, 0);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const bool inked = ((x + y) / 8) % 2 == 0 || (y / 5) % 3 == 0;
            if (!inked) continue;
            const auto a = std::uint8_t(byte(rng));
            const auto grey = std::uint8_t(a / 4);
            pixels[std::size_t(y) * side + x] = makePixel(a, grey, grey, grey);
        }
    }
    return Image::make(side, side, std::move(pixels));
}

void setUpFilter(Filter& f, int side) {
    if (f.name() == "CIPointillize") {
        f.setValue(6.0, kInputRadiusKey);
        f.setValue(Point{side / 2.0, side / 2.0}, kInputCenterKey);
    } else if (f.name() == "CIDotScreen") {
        // The defaults.
    } else {
        f.setValue(4.0, kInputRadiusKey);
    }
}

using Clock = std::chrono::steady_clock;

// Wall time of the measured loop per output pixel, in ns.
void reportPerPixel(benchmark::State& state, int side, Clock::time_point start) {
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    const double pixels = double(side) * side * double(state.iterations());
    state.counters["ns_per_pixel"] = pixels > 0 ? ns / pixels : 0.0;
}

void BM_Filter(benchmark::State& state, const char* name) {
    const int side = int(state.range(0));
    // Two equal images taken in turn, so that every iteration really filters (an unchanged
    // input would be answered from the filter's last output).
    const ImageRef inputs[2] = {strokeImage(side, 1), strokeImage(side, 1)};
    auto filter = Filter::named(name);
    setUpFilter(*filter, side);
    FilterContext context;
    int turn = 0;
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        filter->setInputImage(inputs[turn ^= 1]);
        ImageRef out = context.render(*filter);
        benchmark::DoNotOptimize(out.get());
    }
    reportPerPixel(state, side, start);
}

// Blur chained into pointillize, the compositing of a pointillized, blurred pencil channel.
void BM_DiscBlurThenPointillize(benchmark::State& state) {
    const int side = int(state.range(0));
    const ImageRef inputs[2] = {strokeImage(side, 1), strokeImage(side, 1)};
    auto blur = Filter::named("CIDiscBlur");
    auto dots = Filter::named("CIPointillize");
    blur->setValue(4.0, kInputRadiusKey);
    setUpFilter(*dots, side);
    FilterContext context;
    int turn = 0;
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        blur->setInputImage(inputs[turn ^= 1]);
        dots->setInputImage(blur->outputImage());
        ImageRef out = context.render(*dots);
        benchmark::DoNotOptimize(out.get());
    }
    reportPerPixel(state, side, start);
}

// Medians of a few runs: the machines are shared and single runs are noisy.
#define QVX_SIZES ->Arg(64)->Arg(256)->Repetitions(5)->ReportAggregatesOnly(true)
BENCHMARK_CAPTURE(BM_Filter, pointillize, "CIPointillize") QVX_SIZES;
BENCHMARK_CAPTURE(BM_Filter, disc_blur, "CIDiscBlur") QVX_SIZES;
BENCHMARK_CAPTURE(BM_Filter, gaussian_blur, "CIGaussianBlur") QVX_SIZES;
BENCHMARK_CAPTURE(BM_Filter, dot_screen, "CIDotScreen") QVX_SIZES;
BENCHMARK(BM_DiscBlurThenPointillize) QVX_SIZES;
#undef QVX_SIZES

}  // namespace

BENCHMARK_MAIN();
