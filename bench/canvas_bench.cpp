// One display frame of the canvas on the headless shell: the main canvas takes the hard
// pencil's next render rule, composites it into the scratch bitmap and layer 0, and blits the
// rule's rect to its backing store, with one stroke sample fed per frame (the pencil's own
// resampling and rendering are part of the frame, as in the app). Median and 99th percentile
// of the frame time, against the 8.3 ms budget of a 120 Hz display.

#include "engine/model/Drawing.h"
#include "engine/services/DeviceProfile.h"
#include "engine/tools/hard_pencil.h"
#include "engine/tools/pencil_eraser.h"
#include "platform/shell/headless/HeadlessShell.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "screen/canvas/MainView.h"
#include "screen/canvas/drawingViewController.h"

#include "FrameTiming.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using namespace qvx;

double gP99Ns = 0;

void prepareHome() {
    static bool done = false;
    if (done) return;
    done = true;
    bench::useTempHome("quorvix-canvas-bench");
    ::setenv("QUORVIX_DEVICE", "tablet", 1);
}

QVXPoint sampleAt(double t) {
    // A looping scribble over the middle of the page, a finger at moderate speed.
    QVXPoint p;
    p.location = {384 + 250 * std::sin(t * 0.9), 512 + 300 * std::sin(t * 1.7)};
    p.pathMajorRadius = 20;
    p.force = 1;
    p.forceUnscaled = 1;
    p.velocity = 6;
    return p;
}

void BM_CanvasFrame(benchmark::State& state) {
    prepareHome();
    registerHardPencilTool();
    registerEraserTools();
    HeadlessShell shell(ScreenProfile::tablet());
    auto window = View::make<Window>(Screen::main().bounds());
    auto controller = ViewController::make<drawingViewController>();
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
    controller->view();
    controller->setDrawing(std::make_unique<Drawing>("6F9619FF-8B86-4D11-B42D-00C04FC964FF"));
    MainView* canvas = controller->mainView();
    shell.stepFrame();  // the first whole draw of the stack

    std::vector<double> frames;
    frames.reserve(1 << 16);
    double t = 0;
    QVXPoint start = sampleAt(t);
    canvas->StrokeStart(&start);
    int samplesInStroke = 0;
    for (auto _ : state) {
        const auto begin = bench::Clock::now();
        t += 0.02;
        QVXPoint p = sampleAt(t);
        canvas->Stroke(&p);
        canvas->redraw();
        canvas->displayIfNeeded();
        frames.push_back(bench::nsSince(begin));
        // Strokes of a realistic length, so the undo list does not grow without end.
        if (++samplesInStroke == 400) {
            state.PauseTiming();
            canvas->StrokeEnd(&p);
            for (int i = 0; i < 50 && canvas->readyToFinalize(); ++i) canvas->redraw();
            canvas->StrokeStart(&p);
            samplesInStroke = 0;
            state.ResumeTiming();
        }
    }
    QVXPoint last = sampleAt(t);
    canvas->StrokeEnd(&last);
    canvas->drawingActive(false);
    gP99Ns = bench::reportFrameCountersUs(state, frames);
}
BENCHMARK(BM_CanvasFrame)->Unit(benchmark::kMicrosecond)->Iterations(4000);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gP99Ns > 0) bench::printBudgetRatio("canvas_frame_p99", gP99Ns / bench::kFrameBudgetNs);
    return 0;
}
