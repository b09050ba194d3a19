// Per-frame cost of the eraser and of the smudge tool on a full-size tablet drawing (two
// 1536 x 2048 layers): a 2-second stroke sampled at 240 samples a second is replayed in the
// canvas's calling order with a display frame every 1/120 s; each frame renders the queued
// batches and composites one rule. The frames of the stroke are timed one by one; the median
// and the 99th percentile are reported, and the 99th percentile against the 8.3 ms budget of a
// 120 Hz frame: "ratio eraser_frame_p99: X.XX (ours / 8.3 ms budget)".

#include "engine/model/Drawing.h"
#include "engine/model/DrawingToolFactory.h"
#include "engine/services/DeviceProfile.h"
#include "engine/tools/RenderStructure.h"
#include "engine/tools/pencil_eraser.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Uuid.h"
#include "platform/graphics/PixelFormat.h"
#include "platform/graphics/RectMath.h"

#include "FrameTiming.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace qvx;
using bench::Clock;

constexpr double kSampleRate = 240.0;
constexpr double kFrameRate = 120.0;
constexpr double kStrokeSeconds = 2.0;

using bench::FrameStats;
std::map<std::string, FrameStats> gStats;

// A home of its own, so the benchmark leaves the user's settings alone.
void ensureHome() {
    static bool done = false;
    if (done) return;
    done = true;
    bench::useScratchHome();
    setCurrentDeviceProfile(DeviceProfile::tablet());
    DrawingToolFactory::shared().reset();
    registerEraserTools();
}

// A loop across the middle of the page, as a hand scrubs: 480 samples over 2 seconds.
QVXPoint sampleAt(int i) {
    const double u = double(i) / (kSampleRate * kStrokeSeconds);
    QVXPoint p;
    p.location = {384 + 220 * std::cos(2 * M_PI * 1.5 * u), 512 + 160 * std::sin(2 * M_PI * 3 * u)};
    p.pathMajorRadius = 30;
    p.force = 1.0;
    p.timedelta = 1 / kSampleRate;
    return p;
}

bool frame(Drawing& d, base_pencil& tool) {
    std::unique_ptr<RenderStructure> rule = tool.getNextRenderStructure();
    if (!rule || rectIsEmpty(rule->TotalUpdateRec())) return false;
    d.updateDisplayContext(rule.get(), d.transform(), d.primarycontext(), d.getScratchContext());
    return true;
}

void replayStroke(benchmark::State& state, bool smudge) {
    ensureHome();
    const std::string name = smudge ? "smudge" : "eraser";
    FrameStats& stats = gStats[name];
    stats.ms.clear();
    for (auto _ : state) {
        state.PauseTiming();
        auto drawing = std::make_unique<Drawing>(makeUuidString());
        drawing->setOutputFrameSize({768, 1024});
        // Graphite all over the top layer and the scratch bitmap, for the tools to work on.
        for (BitmapContext* b : {drawing->primarycontext(), drawing->getScratchContext()}) {
            b->setFillColor(0.2, 0.2, 0.2, 0.8);
            b->fillRect(makeRect(0, 0, b->width(), b->height()));
        }
        drawing->prepNextStroke();
        auto eraser = std::dynamic_pointer_cast<pencil_eraser>(drawing->eraser());
        drawing->pushTool(eraser);
        eraser->setCanvasScale(2.0);
        if (smudge) {
            eraser->setSmartOverride(true);
            eraser->setRadius(30);
            eraser->setRotation(90);
            eraser->getAlpha(true, false);
        }
        state.ResumeTiming();

        QVXPoint s = sampleAt(0);
        eraser->archiveRadius();
        eraser->archiveRotation();
        eraser->HandleQVXPoint(s);
        eraser->setDrawing(drawing.get());
        eraser->setTouchType(0);
        eraser->strokeStart(s);
        const int samples = int(kSampleRate * kStrokeSeconds);
        double nextFrame = 1 / kFrameRate;
        for (int i = 1; i <= samples; ++i) {
            const double t = i / kSampleRate;
            while (nextFrame <= t) {
                const auto a = Clock::now();
                frame(*drawing, *eraser);
                stats.ms.push_back(bench::msSince(a));
                nextFrame += 1 / kFrameRate;
            }
            QVXPoint p = sampleAt(i);
            eraser->HandleQVXPoint(p);
            eraser->stroke(p);
        }
        eraser->HandleQVXPoint(s);
        eraser->strokeEnd(s);
        while (frame(*drawing, *eraser)) {
        }
        eraser->strokeFinalize(s);

        state.PauseTiming();
        drawing.reset();
        state.ResumeTiming();
    }
    state.counters["frame_median_ms"] = stats.median();
    state.counters["frame_p99_ms"] = stats.p99();
}

void BM_EraserStroke(benchmark::State& state) { replayStroke(state, false); }
void BM_SmudgeStroke(benchmark::State& state) { replayStroke(state, true); }

BENCHMARK(BM_EraserStroke)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SmudgeStroke)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (auto& [name, stats] : gStats) {
        if (stats.ms.empty()) continue;
        bench::printFrameSummary(name, stats);
    }
    bench::removeScratchHome();
    return 0;
}
