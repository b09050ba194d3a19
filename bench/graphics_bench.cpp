// Bitmap work on the hot paths: copying a full tablet layer (snapshots, undo, copies), and
// stamping a soft dab along a line (the brush and eraser inner loop).
//
// Besides the Google Benchmark runs, prints
//   ratio layer_copy: X.XX (ours / memcpy)
// comparing a layer snapshot with a bare memcpy of the same bytes.

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/StampLayer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kLayerW = 1536;
constexpr int kLayerH = 2048;
constexpr std::size_t kLayerBytes = std::size_t(kLayerW) * kLayerH * 4;

std::unique_ptr<qvx::BitmapContext> paintedLayer() {
    auto ctx = qvx::BitmapContext::create(kLayerW, kLayerH);
    ctx->setFillColor(0.3, 0.3, 0.3, 0.7);
    ctx->fillEllipseInRect(qvx::makeRect(100, 100, 1200, 1700));
    return ctx;
}

// A snapshot after a change: one full copy of the layer into reused memory.
void BM_LayerSnapshot(benchmark::State& state) {
    auto ctx = paintedLayer();
    for (auto _ : state) {
        ctx->setPixel(0, 0, ctx->pixel(0, 0) ^ 1u);  // a change, so the snapshot must copy
        qvx::ImageRef img = ctx->makeImage();
        benchmark::DoNotOptimize(img->row(0));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kLayerBytes));
}
BENCHMARK(BM_LayerSnapshot)->Unit(benchmark::kMicrosecond);

// A snapshot with nothing changed since the last: shared, no copy.
void BM_LayerSnapshotUnchanged(benchmark::State& state) {
    auto ctx = paintedLayer();
    qvx::ImageRef keep = ctx->makeImage();
    for (auto _ : state) benchmark::DoNotOptimize(ctx->makeImage());
}
BENCHMARK(BM_LayerSnapshotUnchanged);

// A new context with the same pixels (allocation included).
void BM_LayerContextCopy(benchmark::State& state) {
    auto ctx = paintedLayer();
    for (auto _ : state) benchmark::DoNotOptimize(ctx->copy());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kLayerBytes));
}
BENCHMARK(BM_LayerContextCopy)->Unit(benchmark::kMicrosecond);

void BM_Memcpy(benchmark::State& state) {
    std::vector<std::uint8_t> a(kLayerBytes, 7), b(kLayerBytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), kLayerBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kLayerBytes));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

// A 32 x 32 dab, alpha falling off smoothly from the centre.
std::unique_ptr<qvx::StampLayer> softDab() {
    const int n = 32;
    std::vector<qvx::PixelWord> words;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const double dx = (x + 0.5 - n / 2.0) / (n / 2.0), dy = (y + 0.5 - n / 2.0) / (n / 2.0);
            const double t = std::max(0.0, 1.0 - std::sqrt(dx * dx + dy * dy));
            const auto a = std::uint8_t(std::lround(255 * t * t));
            words.push_back(qvx::makePixel(a, a / 3, a / 3, a / 3));
        }
    return qvx::StampLayer::fromImage(*qvx::Image::make(n, n, std::move(words)));
}

// Dabs every 2 pixels along a diagonal, at alpha 0.5 in a flipped layer; arg 1 = integral
// positions (the exact 1:1 path), arg 0 = fractional positions and a 1.5x scale.
void BM_StampLine(benchmark::State& state) {
    auto ctx = qvx::BitmapContext::create(kLayerW, kLayerH);
    ctx->flip();
    ctx->setAlpha(0.5);
    auto dab = softDab();
    const bool whole = state.range(0) == 1;
    const int dabs = 500;
    for (auto _ : state) {
        for (int i = 0; i < dabs; ++i) {
            const double p = 100 + 2.0 * i + (whole ? 0 : 0.37);
            const double size = whole ? 32 : 48;
            dab->drawInRect(*ctx, qvx::makeRect(p, p, size, size));
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * dabs);
}
BENCHMARK(BM_StampLine)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The same line drawn as images through Cairo, for comparison with the stamp path.
void BM_ImageLine(benchmark::State& state) {
    auto ctx = qvx::BitmapContext::create(kLayerW, kLayerH);
    ctx->flip();
    ctx->setAlpha(0.5);
    auto dab = softDab();
    qvx::ImageRef img = dab->context().makeImage();
    const bool whole = state.range(0) == 1;
    const int dabs = 500;
    for (auto _ : state) {
        for (int i = 0; i < dabs; ++i) {
            const double p = 100 + 2.0 * i + (whole ? 0 : 0.37);
            const double size = whole ? 32 : 48;
            ctx->drawImage(qvx::makeRect(p, p, size, size), *img);
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * dabs);
}
BENCHMARK(BM_ImageLine)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Best of several timed runs, in seconds.
template <class F>
double bestOf(int runs, F&& f) {
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

void printLayerCopyRatio() {
    auto ctx = paintedLayer();
    std::vector<std::uint8_t> a(kLayerBytes, 7), b(kLayerBytes);
    std::uint32_t sink = 0;
    const double ours = bestOf(30, [&] {
        ctx->setPixel(0, 0, ctx->pixel(0, 0) ^ 1u);
        sink ^= ctx->makeImage()->pixel(5, 5);
    });
    const double plain = bestOf(30, [&] {
        std::memcpy(b.data(), a.data(), kLayerBytes);
        sink ^= b[sink % 16];
    });
    std::printf("ratio layer_copy: %.2f (ours / memcpy)  [%.3f ms vs %.3f ms, sink %u]\n",
                ours / plain, ours * 1e3, plain * 1e3, unsigned(sink & 1));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printLayerCopyRatio();
    return 0;
}
