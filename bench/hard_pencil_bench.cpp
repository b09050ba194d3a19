// The hard pencil on a full-size tablet drawing (two 1536 x 2048 layers).
//
// Frames: a 2-second hatching scribble sampled at 240 samples a second is replayed in the
// canvas's calling order with a display frame every 1/120 s; each frame renders the queued
// batches and composites one rule. The frames of the stroke are timed one by one; the median
// and the 99th percentile are set against the 8.3 ms budget of a 120 Hz frame:
// "ratio hard_pencil_frame_p99: X.XX (ours / 8.3 ms budget)" and the median likewise.
//
// Stamping throughput: the pencil putting the marks of the same path into its stroke bitmaps
// (every batch rendered, the rules handed out and dropped) against libmypaint drawing the same
// samples with its default brush at the same radius in pixels into a surface of the layer's
// size: "ratio hard_pencil_stamping: X.XX (ours / libmypaint)". The same path with every rule
// composited into the drawing as well is reported beside it
// ("ratio hard_pencil_stamping_with_compositing").

#include "engine/model/Drawing.h"
#include "engine/model/DrawingToolFactory.h"
#include "engine/services/DeviceProfile.h"
#include "engine/tools/RenderStructure.h"
#include "engine/tools/hard_pencil.h"
#include "platform/foundation/Uuid.h"
#include "platform/graphics/RectMath.h"

#include "FrameTiming.h"
#include "ToolStroke.h"

#include <benchmark/benchmark.h>

#if defined(QVX_HAVE_MYPAINT)
extern "C" {
#include <mypaint-brush.h>
#include <mypaint-fixed-tiled-surface.h>
}
#endif

#include <algorithm>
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
constexpr double kDial = 60.0;    // line width 5
constexpr double kScale = 2.0;    // tablet pixels per point

using bench::FrameStats;
FrameStats gFrames;
std::map<std::string, double> gStrokeMs;  // best whole-stroke time per benchmark

// A home of its own, so the benchmark leaves the user's settings alone.
void ensureWorld() {
    static bool done = false;
    if (done) return;
    done = true;
    bench::useScratchHome();
    setCurrentDeviceProfile(DeviceProfile::tablet());
    DrawingToolFactory::shared().reset();
    registerHardPencilTool();
}

// Hatching as a hand does it: quick strokes back and forth across a patch, drifting down the
// page, so later points land on ground drawn a moment before. 480 samples over 2 seconds.
Point pathAt(int i) {
    const double u = double(i) / (kSampleRate * kStrokeSeconds);
    const double across = std::sin(2 * M_PI * 8 * u);  // eight back-and-forth passes
    return {384 + 180 * across, 300 + 400 * u + 20 * std::cos(2 * M_PI * 8 * u)};
}

QVXPoint sampleAt(int i) {
    QVXPoint p;
    p.location = pathAt(i);
    p.pathMajorRadius = 6;
    p.force = 1.0;
    p.touchType = base_pencil::kTouchTypeFinger;
    p.wantAveraging = true;
    p.hardPencil = true;
    p.timedelta = 1 / kSampleRate;
    return p;
}

struct Session {
    std::unique_ptr<Drawing> drawing;
    std::shared_ptr<hard_pencil> pencil;
    double clock = 0;
};

Session makeSession() {
    Session s;
    s.drawing = std::make_unique<Drawing>(makeUuidString());
    s.drawing->setOutputFrameSize({768, 1024});
    s.pencil = std::dynamic_pointer_cast<hard_pencil>(s.drawing->hardpencil());
    if (!s.pencil) return s;
    s.pencil->setRandomSeed(5);
    for (int i = 0; i < 2; ++i) s.pencil->setRadius(kRadius);  // settles the radius average
    s.pencil->setRotation(kDial);
    s.pencil->setShadeBetweenStrokes(true);
    return s;
}

// Replays the stroke; with `frames` each display frame is timed into them. Without
// `composite` the rules are handed out and dropped, so only the pencil's own work remains.
void replay(Session& s, FrameStats* frames, bool composite = true) {
    s.clock = 0;
    s.pencil->setClock([&s] { return s.clock; });
    const bench::ToolStroke plan{int(kSampleRate * kStrokeSeconds), kSampleRate, kFrameRate};
    bench::replayToolStroke(*s.drawing, *s.pencil, plan, sampleAt, frames, composite,
                            [&s](double t) { s.clock = t; });
}

void BM_HardPencilFrames(benchmark::State& state) {
    ensureWorld();
    gFrames.ms.clear();
    for (auto _ : state) {
        state.PauseTiming();
        Session s = makeSession();
        if (!s.pencil) {
            state.SkipWithError("no hard pencil registered");
            break;
        }
        state.ResumeTiming();
        replay(s, &gFrames);
        state.PauseTiming();
        s = Session{};
        state.ResumeTiming();
    }
    state.counters["frame_median_ms"] = gFrames.median();
    state.counters["frame_p99_ms"] = gFrames.p99();
}

// The whole path drawn by the pencil: its marks only, or composited into the drawing too.
void pathBenchmark(benchmark::State& state, bool composite) {
    ensureWorld();
    double best = 1e300;
    for (auto _ : state) {
        state.PauseTiming();
        Session s = makeSession();
        if (!s.pencil) {
            state.SkipWithError("no hard pencil registered");
            break;
        }
        state.ResumeTiming();
        const auto a = Clock::now();
        replay(s, nullptr, composite);
        best = std::min(best, bench::msSince(a));
        state.PauseTiming();
        s = Session{};
        state.ResumeTiming();
    }
    gStrokeMs[composite ? "ours_composited" : "ours"] = best;
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(kSampleRate * kStrokeSeconds));
}
void BM_HardPencilPath(benchmark::State& state) { pathBenchmark(state, false); }
void BM_HardPencilPathComposited(benchmark::State& state) { pathBenchmark(state, true); }

#if defined(QVX_HAVE_MYPAINT)
// The same samples through libmypaint's default brush at the same radius (in pixels).
void BM_LibMyPaintPath(benchmark::State& state) {
    double best = 1e300;
    const int samples = int(kSampleRate * kStrokeSeconds);
    for (auto _ : state) {
        state.PauseTiming();
        MyPaintFixedTiledSurface* surface = mypaint_fixed_tiled_surface_new(int(768 * kScale), int(1024 * kScale));
        MyPaintBrush* brush = mypaint_brush_new();
        mypaint_brush_from_defaults(brush);
        mypaint_brush_set_base_value(brush, MYPAINT_BRUSH_SETTING_RADIUS_LOGARITHMIC,
                                     float(std::log(kRadius * kScale)));
        MyPaintSurface* base = reinterpret_cast<MyPaintSurface*>(surface);
        state.ResumeTiming();

        const auto a = Clock::now();
        mypaint_brush_new_stroke(brush);
        for (int i = 0; i <= samples; ++i) {
            const Point p = pathAt(i);
            mypaint_surface_begin_atomic(base);
            mypaint_brush_stroke_to(brush, base, float(p.x * kScale), float(p.y * kScale), 0.5f, 0, 0,
                                    i == 0 ? 1.0 : 1 / kSampleRate);
            MyPaintRectangle roi;
            mypaint_surface_end_atomic(base, &roi);
        }
        best = std::min(best, bench::msSince(a));

        state.PauseTiming();
        mypaint_brush_unref(brush);
        mypaint_surface_unref(base);
        state.ResumeTiming();
    }
    gStrokeMs["libmypaint"] = best;
    state.SetItemsProcessed(std::int64_t(state.iterations()) * samples);
}
BENCHMARK(BM_LibMyPaintPath)->Unit(benchmark::kMillisecond)->Iterations(5);
#endif

BENCHMARK(BM_HardPencilFrames)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HardPencilPath)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HardPencilPathComposited)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!gFrames.ms.empty()) {
        bench::printFrameSummary("hard_pencil", gFrames);
    }
    const auto ours = gStrokeMs.find("ours");
    const auto composited = gStrokeMs.find("ours_composited");
    const auto peer = gStrokeMs.find("libmypaint");
    if (ours != gStrokeMs.end() && peer != gStrokeMs.end() && peer->second > 0) {
        std::printf("hard_pencil path: marks %.3f ms, libmypaint %.3f ms (best of 5, 480 samples)\n", ours->second,
                    peer->second);
        std::printf("ratio hard_pencil_stamping: %.2f (ours / libmypaint)\n", ours->second / peer->second);
        if (composited != gStrokeMs.end()) {
            std::printf("hard_pencil path composited: %.3f ms\n", composited->second);
            std::printf("ratio hard_pencil_stamping_with_compositing: %.2f (ours / libmypaint)\n",
                        composited->second / peer->second);
        }
    } else if (ours != gStrokeMs.end()) {
        std::printf("hard_pencil path: marks %.3f ms (libmypaint not available: no stamping ratio)\n", ours->second);
    }
    bench::removeScratchHome();
    return 0;
}
