// The sketch pencil, the legacy hard pencil and the point pencil on a full-size tablet drawing
// (two 1536 x 2048 layers), each replaying the hard pencil benchmark's stroke: a 2-second
// hatching scribble sampled at 240 samples a second, in the canvas's calling order, with a
// display frame every 1/120 s that renders the queued batches and composites one rule. Each
// frame is timed; the median and the 99th percentile are set against the 8.3 ms budget of a
// 120 Hz frame: "ratio sketch_pencil_frame_p99: X.XX (ours / 8.3 ms budget)" and likewise for
// the median and the other two tools.

#include "engine/model/Drawing.h"
#include "engine/model/DrawingToolFactory.h"
#include "engine/services/DeviceProfile.h"
#include "engine/tools/RenderStructure.h"
#include "engine/tools/hard_legacy_pencil.h"
#include "engine/tools/hard_pencil.h"
#include "engine/tools/point_pencil.h"
#include "engine/tools/sketch_pencil.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Uuid.h"
#include "platform/graphics/RectMath.h"

#include "FrameTiming.h"
#include "ToolStroke.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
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
constexpr double kRadius = 30.0;  // points
constexpr double kDial = 60.0;

using bench::FrameStats;
std::map<std::string, FrameStats> gFrames;  // per tool

void ensureWorld() {
    static bool done = false;
    if (done) return;
    done = true;
    bench::useScratchHome();
    setCurrentDeviceProfile(DeviceProfile::tablet());
    DrawingToolFactory::shared().reset();
    registerHardPencilTool();
    registerLegacyHardPencilTool();
    registerSketchPencilTool();
    registerPointPencilTool();
}

// The hard pencil benchmark's hatching: eight quick passes across a patch, drifting down.
Point pathAt(int i) {
    const double u = double(i) / (kSampleRate * kStrokeSeconds);
    const double across = std::sin(2 * M_PI * 8 * u);
    return {384 + 180 * across, 300 + 400 * u + 20 * std::cos(2 * M_PI * 8 * u)};
}

QVXPoint sampleAt(int i) {
    QVXPoint p;
    p.location = pathAt(i);
    p.pathMajorRadius = 6;
    p.force = 1.0;
    p.touchType = base_pencil::kTouchTypeFinger;
    p.wantAveraging = true;
    p.timedelta = 1 / kSampleRate;
    return p;
}

enum class Tool { Sketch, Legacy, Point };

struct Session {
    std::unique_ptr<Drawing> drawing;
    std::shared_ptr<base_pencil> tool;
};

Session makeSession(Tool which) {
    UserDefaults::standard().setBool("use_legacy_pencil", which == Tool::Legacy);
    Session s;
    s.drawing = std::make_unique<Drawing>(makeUuidString());
    s.drawing->setOutputFrameSize({768, 1024});
    switch (which) {
        case Tool::Sketch: s.tool = s.drawing->sketchpencil(); break;
        case Tool::Legacy: s.tool = s.drawing->hardpencil(); break;
        case Tool::Point: s.tool = s.drawing->pointpencil(); break;
    }
    if (!s.tool) return s;
    // The point pencil is never made active by the drawing: it is put on the stack directly.
    if (s.drawing->active_tool() != s.tool) s.drawing->swapActiveTool(s.tool);
    s.tool->setRadius(kRadius);
    s.tool->setRotation(kDial);
    return s;
}

void replay(Session& s, FrameStats& frames) {
    const bench::ToolStroke plan{int(kSampleRate * kStrokeSeconds), kSampleRate, kFrameRate};
    bench::replayToolStroke(*s.drawing, *s.tool, plan, sampleAt, &frames);
}

void framesBenchmark(benchmark::State& state, Tool which, const char* name) {
    ensureWorld();
    FrameStats& stats = gFrames[name];
    stats.ms.clear();
    for (auto _ : state) {
        state.PauseTiming();
        Session s = makeSession(which);
        if (!s.tool) {
            state.SkipWithError("tool not registered");
            break;
        }
        state.ResumeTiming();
        replay(s, stats);
        state.PauseTiming();
        s = Session{};
        state.ResumeTiming();
    }
    state.counters["frame_median_ms"] = stats.median();
    state.counters["frame_p99_ms"] = stats.p99();
}

void BM_SketchPencilFrames(benchmark::State& state) { framesBenchmark(state, Tool::Sketch, "sketch_pencil"); }
void BM_LegacyHardPencilFrames(benchmark::State& state) {
    framesBenchmark(state, Tool::Legacy, "hard_legacy_pencil");
}
void BM_PointPencilFrames(benchmark::State& state) { framesBenchmark(state, Tool::Point, "point_pencil"); }

BENCHMARK(BM_SketchPencilFrames)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LegacyHardPencilFrames)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PointPencilFrames)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (auto& [name, stats] : gFrames) {
        if (stats.ms.empty()) continue;
        bench::printFrameRatios(name, stats);
    }
    return 0;
}
