// Redrawing the virtual tablet screen (768 x 1024 points at scale 2): a full-screen view that
// copies a bitmap into what it is asked to redraw, composited by the frame pass, against memcpy
// of the same pixels. One full-screen redraw, and one small dirty rect (64 x 64 points).

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ImageContext.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace qvx;

namespace {

// Stands for the canvas: copies its layer image into the dirty rect.
class CopyView : public View {
public:
    CopyView(Rect frame, ImageRef image) : View(frame), image_(std::move(image)) {}
    void drawRect(Rect) override {
        BitmapContext* ctx = currentContext();
        ctx->setBlendMode(BlendMode::Copy);
        ctx->drawImage(bounds(), *image_);
    }

private:
    ImageRef image_;
};

struct Scene {
    std::shared_ptr<Window> window;
    std::shared_ptr<CopyView> canvas;
    std::unique_ptr<Compositor> compositor;

    Scene() {
        RunLoop::resetMainForTesting();
        Screen::main().setProfile(ScreenProfile::tablet());
        const Rect b = Screen::main().bounds();
        auto paper = BitmapContext::create(b.size.width * 2, b.size.height * 2);
        paper->setFillColor(Color(0.95, 0.93, 0.9, 1));
        paper->fillRect(makeRect(0, 0, paper->width(), paper->height()));
        window = View::make<Window>(b);
        window->setBackgroundColor(Color(1, 1, 1, 1));
        canvas = View::make<CopyView>(b, paper->makeImage());
        window->addSubview(canvas);
        // A few panels over the canvas, as on the drawing screen.
        for (int i = 0; i < 6; ++i) {
            auto panel = View::make(makeRect(20 + 120 * i, 900, 100, 80));
            panel->setBackgroundColor(Color(0.2, 0.2, 0.2, 0.6));
            panel->layer().setCornerRadius(12);
            window->addSubview(panel);
        }
        window->makeKeyAndVisible();
        compositor = std::make_unique<Compositor>(Screen::main());
        compositor->update();
    }
    ~Scene() { window.reset(); }
};

constexpr Rect kSmall{{300, 400}, {64, 64}};

void BM_FullRedraw(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        scene.canvas->setNeedsDisplay();
        benchmark::DoNotOptimize(scene.compositor->update());
    }
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMicrosecond);

void BM_FullMemcpy(benchmark::State& state) {
    const std::size_t words = 1536u * 2048u;
    std::vector<std::uint32_t> from(words, 0xfff0ede6u), to(words);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), words * 4);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FullMemcpy)->Unit(benchmark::kMicrosecond);

void BM_DirtyRedraw(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        scene.canvas->setNeedsDisplayInRect(kSmall);
        benchmark::DoNotOptimize(scene.compositor->update());
    }
}
BENCHMARK(BM_DirtyRedraw)->Unit(benchmark::kMicrosecond);

void BM_DirtyMemcpy(benchmark::State& state) {
    // The same 128 x 128 pixels, row by row out of full-width bitmaps.
    const std::size_t stride = 1536, rows = 128, cols = 128;
    std::vector<std::uint32_t> from(stride * 2048, 0xfff0ede6u), to(stride * 2048);
    for (auto _ : state) {
        for (std::size_t y = 0; y < rows; ++y)
            std::memcpy(&to[(800 + y) * stride + 600], &from[(800 + y) * stride + 600], cols * 4);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DirtyMemcpy)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's time per iteration for the ratio lines.
class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
                times[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* name, const char* ours, const char* reference) {
        auto a = reporter.times.find(ours), b = reporter.times.find(reference);
        if (a == reporter.times.end() || b == reporter.times.end() || b->second <= 0) return;
        std::printf("ratio %s: %.2f (ours / memcpy)\n", name, a->second / b->second);
    };
    ratio("full_redraw", "BM_FullRedraw", "BM_FullMemcpy");
    ratio("dirty_redraw", "BM_DirtyRedraw", "BM_DirtyMemcpy");
    benchmark::Shutdown();
    return 0;
}
