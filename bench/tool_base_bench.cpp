// The tool base's share of one display frame: resampling the frame's samples into sketch points
// and rendering the batches into rules (through a tool that draws nothing, so only the base's
// own work is measured), against the 8.3 ms frame budget of a 120 Hz display.

#include "engine/tools/base_pencil.h"
#include "platform/foundation/Geometry.h"

#include "FrameTiming.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

using namespace qvx;

// Answers a rule per batch and draws nothing; its layer is small because nothing is drawn.
class NullTool : public base_pencil {
public:
    NullTool() : base_pencil(nullptr) {}
    std::unique_ptr<RenderStructure> internalStroke(SketchBatch& batch) override {
        auto rule = GetRenderRule();
        rule->setRenderContextA(true);
        rule->setUpdateRectA(makeRect(batch.front()->CGPointValue.x, 0, 1, 1));
        return rule;
    }

protected:
    Size drawingLayerSize() const override { return {64, 64}; }
};

double gFrameNs = 0;

void prepareHome() {
    static bool done = false;
    if (done) return;
    done = true;
    bench::useTempHome("quorvix-tool-base-bench");
}

// One frame: `samples` samples 12 points apart (a fast stroke: one or two points each), then
// the frame's rendering. All rules are taken so the queue stays the same size across frames.
void BM_ToolBaseFrame(benchmark::State& state) {
    prepareHome();
    const int samples = int(state.range(0));
    NullTool tool;
    QVXPoint p;
    tool.strokeStart(p);
    double x = 0;
    for (auto _ : state) {
        for (int i = 0; i < samples; ++i) {
            x += 12;
            if (x > 100000) x = 0;  // a new segment start far away is still an ordinary sample
            p.location = {x, 0.5 * x};
            tool.stroke(p);
        }
        while (auto rule = tool.getNextRenderStructure()) benchmark::DoNotOptimize(rule.get());
    }
    state.SetItemsProcessed(state.iterations() * samples);
}
BENCHMARK(BM_ToolBaseFrame)->Arg(4)->Arg(16);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunSpy reporter([](const benchmark::BenchmarkReporter::Run& run) {
        if (run.run_name.function_name == "BM_ToolBaseFrame" && run.run_name.args == "16") {
            gFrameNs = run.GetAdjustedRealTime();
        }
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (gFrameNs > 0) {
        std::printf("ratio tool_base_frame_16_samples: %.4f (ours / 8.3 ms budget)\n", gFrameNs / bench::kFrameBudgetNs);
    }
    benchmark::Shutdown();
    return 0;
}
