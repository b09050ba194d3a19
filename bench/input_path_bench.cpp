// One display frame through the whole input path on the headless shell: the frame's touch
// records (two pen readings, as a 120 Hz pen gives them to a 60 Hz frame) go through the
// dispatcher and gesture arena to the drawing recogniser, the stroke filter and a router that
// stands in for the overlay controller, into the main canvas and the hard pencil; then the
// canvas takes one render rule, composites it and blits the rule's rect. Median and 99th
// percentile of the frame time, against the 8.3 ms budget of a 120 Hz display.

#include "engine/model/Drawing.h"
#include "engine/tools/hard_pencil.h"
#include "engine/tools/pencil_eraser.h"
#include "platform/shell/headless/HeadlessShell.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TouchDispatcher.h"
#include "platform/ui/Window.h"
#include "screen/canvas/MainView.h"
#include "screen/canvas/drawingViewController.h"
#include "screen/input/QVXDrawingIntentionManager.h"
#include "screen/input/QVXDrawingRecognizer.h"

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
    bench::useTempHome("quorvix-input-path-bench");
    ::setenv("QUORVIX_DEVICE", "tablet", 1);
}

// The overlay controller's part: samples to the canvas, questions about the tool answered.
class Router : public DrawingDelegate, public ContextDelegate {
public:
    explicit Router(MainView& canvas) : canvas_(canvas) {}
    void Tapped(QVXPoint) override {}
    void StrokeStart(QVXPoint p) override { canvas_.StrokeStart(&p); }
    void StrokeCanceled() override {}
    void Stroke(QVXPoint p) override { canvas_.Stroke(&p); }
    void StrokeEnd(QVXPoint p) override { canvas_.StrokeEnd(&p); }
    void StrokePaused(QVXPoint) override {}
    bool StrokeRadiusScaled(double, QVXPoint) override { return true; }
    double pressureScaling(double, double) override { return 1.0; }
    void pressureSpiked(QVXPoint) override {}
    base_pencil* activeTool() override { return canvas_.drawing() ? canvas_.drawing()->active_tool().get() : nullptr; }
    bool isPencil() override { return !isEraser(); }
    bool isEraser() override { return activeTool() && activeTool()->isEraser(); }
    bool isSmudgeTool() override { return false; }
    bool isSmartEraser() override { return false; }
    bool puckInStorage() override { return false; }
    void clearPredicted() override {}
    void commitPredicted() override {}
    bool isFocusedOut() override { return false; }
    std::uint64_t fillPoints(Point, double) override { return 0; }

private:
    MainView& canvas_;
};

TouchRecord penAt(double t, TouchPhase phase) {
    // A looping scribble over the middle of the page.
    TouchRecord r;
    r.sourceId = 1;
    r.phase = phase;
    r.type = TouchType::Stylus;
    r.location = {384 + 250 * std::sin(t * 0.9), 512 + 300 * std::sin(t * 1.7)};
    r.timestamp = t;
    r.force = 2.0;
    r.maximumPossibleForce = 4.0;
    r.altitude = 1.0;
    return r;
}

void BM_InputPathFrame(benchmark::State& state) {
    prepareHome();
    registerHardPencilTool();
    registerEraserTools();
    HeadlessShell shell(ScreenProfile::tablet());
    auto window = View::make<Window>(Screen::main().bounds());
    auto controller = ViewController::make<drawingViewController>();
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
    controller->view();
    controller->setDrawing(std::make_unique<Drawing>("6F9619FF-8B86-4D11-B42D-00C04FC964FE"));
    MainView* canvas = controller->mainView();
    auto overlay = View::make<View>(Screen::main().bounds());
    window->addSubview(overlay);

    double t = 1.0;
    Router router(*canvas);
    QVXDrawingIntentionManager filter([&t] { return t; });
    filter.setDrawingDelegate(&router);
    filter.setDrawingContextDelegate(&router);
    auto recognizer = std::make_shared<QVXDrawingRecognizer>();
    recognizer->setClock([&t] { return t; });
    recognizer->setDrawingDelegate(&filter);
    recognizer->setContextDelegate(&router);
    recognizer->setInputview(overlay.get());
    recognizer->setOutputview(canvas);
    overlay->addGestureRecognizer(recognizer);
    shell.stepFrame();  // the first whole draw of the stack

    TouchDispatcher& dispatcher = TouchDispatcher::main();
    std::vector<double> frames;
    frames.reserve(1 << 16);
    dispatcher.dispatch({penAt(t, TouchPhase::Began)});
    int framesInStroke = 0;
    for (auto _ : state) {
        const auto begin = bench::Clock::now();
        for (int k = 0; k < 2; ++k) {
            t += 1.0 / 120;
            dispatcher.dispatch({penAt(t, TouchPhase::Moved)});
        }
        canvas->redraw();
        canvas->displayIfNeeded();
        frames.push_back(bench::nsSince(begin));
        // Strokes of a realistic length, so the undo list does not grow without end.
        if (++framesInStroke == 200) {
            state.PauseTiming();
            dispatcher.dispatch({penAt(t, TouchPhase::Ended)});
            for (int i = 0; i < 50 && canvas->readyToFinalize(); ++i) canvas->redraw();
            t += 0.1;
            dispatcher.dispatch({penAt(t, TouchPhase::Began)});
            framesInStroke = 0;
            state.ResumeTiming();
        }
    }
    dispatcher.dispatch({penAt(t, TouchPhase::Ended)});
    canvas->drawingActive(false);
    overlay->removeGestureRecognizer(recognizer.get());
    dispatcher.resetForTesting();
    gP99Ns = bench::reportFrameCountersUs(state, frames);
    if (frames.empty()) return;
    state.counters["composited_frames"] = double(canvas->compositedFrames());
}
BENCHMARK(BM_InputPathFrame)->Unit(benchmark::kMicrosecond)->Iterations(4000);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gP99Ns > 0) bench::printBudgetRatio("input_path_frame_p99", gP99Ns / bench::kFrameBudgetNs);
    return 0;
}
