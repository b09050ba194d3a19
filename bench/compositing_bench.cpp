// Compositing one render rule into scratch 1 and layer 0 of a full-size tablet drawing
// (1536 x 2048 pixels), for a rule rect of 64 x 64 and 256 x 256 points: a plain channel, a
// channel blurred with radius 4, and a pointillized one. Each is set against the 120 Hz frame
// budget and against memcpy of the rect's pixels in scratch and layer (the floor).

#include "engine/model/Drawing.h"
#include "engine/services/UtilClassScreen.h"
#include "engine/tools/RenderStructure.h"
#include "platform/foundation/Uuid.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace qvx;

enum class Channel { Plain, Blur4, Pointillize };

struct World {
    World() : drawing(std::make_unique<Drawing>(makeUuidString())) {
        drawing->setOutputFrameSize(UtilClassScreen::screenSizePotraitInPoints());
        const Size layer = drawing->layer_manager()->getLayerSize();
        marks = BitmapContext::create(layer.width, layer.height);
    }
    std::unique_ptr<Drawing> drawing;
    std::unique_ptr<BitmapContext> marks;  // the tool's stroke bitmap
};

World& world() {
    static World w;
    return w;
}

// A stroke-like mark: a band across the rect, so filters have edges to work on.
void markRect(BitmapContext& b, Rect u) {
    b.saveGState();
    b.flip();
    b.setFillColor(0, 0, 0, 0.8);
    b.fillRect(makeRect(u.origin.x, u.origin.y + u.size.height / 3, u.size.width, u.size.height / 3));
    b.restoreGState();
}

void BM_Composite(benchmark::State& state, Channel channel) {
    World& w = world();
    const double side = double(state.range(0));
    const Rect u = makeRect(100, 200, side, side);
    for (auto _ : state) {
        state.PauseTiming();
        markRect(*w.marks, u);
        RenderStructure rule;
        rule.setContextA(w.marks.get());
        rule.setRenderContextA(true);
        rule.setColorContextA(true);
        rule.setAlphaA(1.0);
        rule.setUpdateRectA(u);
        if (channel == Channel::Blur4) rule.setBlurA(4);
        if (channel == Channel::Pointillize) rule.setPointilizeA(true);
        state.ResumeTiming();
        w.drawing->updateDisplayContext(&rule, AffineTransform::identity(), w.drawing->primarycontext(),
                                        w.drawing->getScratchContext());
        benchmark::ClobberMemory();
    }
}

// The floor: copying the rect's pixels once into scratch and once into the layer.
void BM_MemcpyRect(benchmark::State& state) {
    const int px = int(state.range(0)) * 2;  // points to pixels on the tablet
    std::vector<std::uint32_t> src(std::size_t(px) * px, 0x80000000u), scratch(src.size()), layer(src.size());
    for (auto _ : state) {
        std::memcpy(scratch.data(), src.data(), src.size() * 4);
        std::memcpy(layer.data(), src.data(), src.size() * 4);
        benchmark::DoNotOptimize(scratch.data());
        benchmark::DoNotOptimize(layer.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK_CAPTURE(BM_Composite, plain, Channel::Plain)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Composite, blur4, Channel::Blur4)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Composite, pointillize, Channel::Pointillize)
    ->Arg(64)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyRect)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The drawing writes nothing, but finding its folders must not touch the user's own.
    if (!std::getenv("QUORVIX_HOME")) {
        char dir[] = "/tmp/quorvix-bench-XXXXXX";
        if (::mkdtemp(dir)) ::setenv("QUORVIX_HOME", dir, 1);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    struct Collect : benchmark::ConsoleReporter {
        std::map<std::string, double> ms;
        void ReportRuns(const std::vector<Run>& runs) override {
            for (const auto& r : runs) {
                // Adjusted times are in the benchmark's unit (milliseconds here).
                ms[r.benchmark_name()] = r.GetAdjustedRealTime();
            }
            ConsoleReporter::ReportRuns(runs);
        }
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    constexpr double kBudgetMs = 1000.0 / 120.0;
    for (const char* side : {"64", "256"}) {
        const auto floor = reporter.ms.find(std::string("BM_MemcpyRect/") + side);
        for (const char* kind : {"plain", "blur4", "pointillize"}) {
            const auto ours = reporter.ms.find(std::string("BM_Composite/") + kind + "/" + side);
            if (ours == reporter.ms.end()) continue;
            std::printf("ratio composite_%s_%s_vs_budget: %.2f (ours / 8.3 ms budget)\n", side, kind,
                        ours->second / kBudgetMs);
            if (floor != reporter.ms.end() && floor->second > 0) {
                std::printf("ratio composite_%s_%s_vs_memcpy: %.2f (ours / memcpy of the rect into scratch and layer)\n",
                            side, kind, ours->second / floor->second);
            }
        }
    }
    return 0;
}
