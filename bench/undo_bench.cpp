// Undo on a full tablet layer (1536 x 2048): the stroke end (cutting the undo snapshot of the
// cells one stroke touched), the first undo (redo snapshot plus write-back) and a redo, each
// against a bare memcpy of the whole layer, the floor of any scheme that keeps full copies.
//
// Besides the Google Benchmark runs, prints (medians of repeated timed runs)
//   ratio stroke_end: X.XX (ours / memcpy of the layer)
//   ratio undo: X.XX (ours / memcpy of the layer)
//   ratio redo: X.XX (ours / memcpy of the layer)

#include "engine/model/Layer.h"
#include "engine/model/SpatialHash.h"
#include "engine/model/Stroke.h"
#include "engine/services/DeviceProfile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace qvx;

constexpr int kLayerW = 1536;
constexpr int kLayerH = 2048;
// Four bytes per pixel gives 12,582,912 bytes. The cast to size_t comes first, so the whole
// product is computed in that type rather than in int.
constexpr std::size_t kLayerBytes = std::size_t(kLayerW) * kLayerH * 4;
constexpr int kPoints = 200;

// The fixed seed makes the noise, and so the bitmap, the same on every run. The bitmap is moved
// into the layer, so the layer owns it from then on.
std::shared_ptr<Layer> makeLayer() {
    auto bitmap = BitmapContext::create(kLayerW, kLayerH);
    std::mt19937 rng(1);
    for (int y = 0; y < kLayerH; ++y) {
        PixelWord* row = bitmap->row(y);
        for (int x = 0; x < kLayerW; ++x) row[x] = makePixel(255, std::uint8_t(rng()), std::uint8_t(x), std::uint8_t(y));
    }
    auto layer = Layer::initWithContext(std::move(bitmap), "bench");
    // The index is sized in view points, the same 768 x 1024 frame the strokes are drawn in, not
    // in the layer's pixels.
    layer->sketch_hash = std::make_shared<SpatialHash>(Size{768, 1024});
    return layer;
}

// A prepared entry with one curved stroke of 200 points across the page (view points of the
// 768 x 1024 tablet frame), each point having changed a 12-point square.
std::unique_ptr<Stroke> drawnStroke(Layer& layer) {
    auto s = std::make_unique<Stroke>(&layer, AffineTransform::identity(), 42, nullptr);
    s->setOutputFrameSize({768, 1024});
    s->strokeStart(QVXPoint{}, 6);
    for (int i = 0; i < kPoints; ++i) {
        const double t = double(i) / (kPoints - 1);
        // The curve runs from (120, 150) at t = 0 to about (620, 828) at t = 1, so each point and
        // its 12-point square stay inside the 768 x 1024 frame.
        const Point p{120 + 500 * t, 150 + 700 * t + 80 * std::sin(6 * t)};
        auto point = SketchPoint::newSketchPointWithCGPoint(p);
        // ContextManager::getCompressionLattice reads this rect from each point, so these squares,
        // not the drawn line, decide which cells go into a snapshot of the stroke.
        point->setChangedRec(makeRect(p.x - 6, p.y - 6, 12, 12));
        s->stroke(point);
    }
    return s;
}

// Each round needs a stroke that has not ended yet, so a new one is built while the clock is
// stopped. Destroying it, which frees its snapshot blocks, is kept out of the time as well.
void BM_StrokeEnd(benchmark::State& state) {
    auto layer = makeLayer();
    for (auto _ : state) {
        state.PauseTiming();
        auto s = drawnStroke(*layer);
        state.ResumeTiming();
        s->strokeEnd(QVXPoint{}, AffineTransform::identity());
        benchmark::DoNotOptimize(s->canUndo());
        state.PauseTiming();
        s.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StrokeEnd)->Unit(benchmark::kMicrosecond);

// A new stroke is drawn and ended for each round, which makes the timed call the first undo of
// that stroke. Reusing one stroke would mix later undos into the figure.
void BM_FirstUndo(benchmark::State& state) {
    auto layer = makeLayer();
    for (auto _ : state) {
        state.PauseTiming();
        auto s = drawnStroke(*layer);
        s->strokeEnd(QVXPoint{}, AffineTransform::identity());
        state.ResumeTiming();
        benchmark::DoNotOptimize(s->undo(layer->sketch_hash.get()));
        state.PauseTiming();
        s.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstUndo)->Unit(benchmark::kMicrosecond);

// One stroke is ended and undone before the loop, then redone again and again with no undo in
// between. Rounds after the first therefore write over a layer that is already in the redone
// state.
void BM_Redo(benchmark::State& state) {
    auto layer = makeLayer();
    auto s = drawnStroke(*layer);
    s->strokeEnd(QVXPoint{}, AffineTransform::identity());
    s->undo(layer->sketch_hash.get());
    for (auto _ : state) benchmark::DoNotOptimize(s->redo(layer->sketch_hash.get()));
}
BENCHMARK(BM_Redo)->Unit(benchmark::kMicrosecond);

void BM_LayerMemcpy(benchmark::State& state) {
    // Both vectors are filled when they are built, so their memory has been touched before the
    // timed copies start.
    std::vector<std::uint8_t> a(kLayerBytes, 7), b(kLayerBytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), kLayerBytes);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LayerMemcpy)->Unit(benchmark::kMicrosecond);

// Takes its own copy to sort. With 31 values it returns index 15, the true middle; with an even
// count it returns the upper of the two middle values. The vector must hold at least one value.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Calls setup before each run and times work alone. Setup must return something that can be
// dereferenced, such as a unique_ptr, and that object dies at the end of the loop pass, after the
// second clock reading, so its destruction is not counted. Runs must be at least 1, because median
// reads an element.
template <class Setup, class Work>
double medianOf(int runs, Setup&& setup, Work&& work) {
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        auto state = setup();
        const auto t0 = std::chrono::steady_clock::now();
        work(*state);
        const auto t1 = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double>(t1 - t0).count());
    }
    return median(std::move(times));
}

void printRatios() {
    constexpr int kRuns = 31;
    auto layer = makeLayer();
    std::vector<std::uint8_t> a(kLayerBytes, 7), b(kLayerBytes);
    // Pointers to the two vectors, wrapped so that setup can hand medianOf an owner without
    // allocating 12 MB for each run.
    struct Buffers { std::vector<std::uint8_t>* a; std::vector<std::uint8_t>* b; };
    const double copy = medianOf(
        kRuns, [&] { return std::make_unique<Buffers>(Buffers{&a, &b}); },
        [&](Buffers& buf) {
            std::memcpy(buf.b->data(), buf.a->data(), kLayerBytes);
            benchmark::ClobberMemory();
        });
    const double end = medianOf(
        kRuns, [&] { return drawnStroke(*layer); },
        [](Stroke& s) { s.strokeEnd(QVXPoint{}, AffineTransform::identity()); });
    const double undo = medianOf(
        kRuns,
        [&] {
            auto s = drawnStroke(*layer);
            s->strokeEnd(QVXPoint{}, AffineTransform::identity());
            return s;
        },
        [&](Stroke& s) { s.undo(layer->sketch_hash.get()); });
    auto done = drawnStroke(*layer);
    done->strokeEnd(QVXPoint{}, AffineTransform::identity());
    // Counts the blocks of the undo snapshot that the stroke end has just cut. This stroke is then
    // undone once and serves all redo runs below.
    const std::size_t blocks = done->abstractContextForUndo()->blockCount();
    done->undo(layer->sketch_hash.get());
    // The int is a placeholder for the state medianOf wants; the work acts on the captured stroke.
    const double redo = medianOf(
        kRuns, [&] { return std::make_unique<int>(0); },
        [&](int&) { done->redo(layer->sketch_hash.get()); });
    std::printf("one stroke of %d points touches %zu blocks of 128 x 128; memcpy of the layer %.3f ms\n", kPoints,
                blocks, copy * 1e3);
    std::printf("ratio stroke_end: %.2f (ours / memcpy of the layer)  [%.3f ms]\n", end / copy, end * 1e3);
    std::printf("ratio undo: %.2f (ours / memcpy of the layer)  [%.3f ms]\n", undo / copy, undo * 1e3);
    std::printf("ratio redo: %.2f (ours / memcpy of the layer)  [%.3f ms]\n", redo / copy, redo * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
    // The profile is set before any benchmark builds a layer or a stroke, so all of them run under
    // the tablet settings.
    setCurrentDeviceProfile(DeviceProfile::tablet());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The ratios take their own measurements, so they are printed whatever benchmark filter was
    // given.
    printRatios();
    return 0;
}
