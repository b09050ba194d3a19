#include "ThroughScreen.h"

#include "engine/model/Drawing.h"
#include "engine/services/QuorvixStateManager.h"
#include "engine/tools/base_pencil.h"
#include "engine/tools/hard_pencil.h"
#include "engine/tools/pencil_eraser.h"
#include "engine/tools/pressure_eraser.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/RectMath.h"
#include "platform/shell/headless/HeadlessShell.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScreenProfile.h"
#include "platform/ui/TouchDispatcher.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "screen/canvas/MainView.h"
#include "screen/input/ContextDelegate.h"
#include "screen/input/DrawingDelegate.h"
#include "screen/input/QVXDrawingIntentionManager.h"
#include "screen/input/QVXDrawingRecognizer.h"

#include <algorithm>

namespace qvx::replay {

namespace {

constexpr double kTapHold = 0.05;          // seconds between a tap's touch-down and its lift
constexpr std::uint64_t kMaxDrainFrames = 1000000;
constexpr double kFocusedOutRadius = 70.0;
// The hard pencil's random source starts where the engine-level replay's does, so the two
// replays of one file can be compared pixel for pixel.
constexpr std::uint32_t kReplaySeed = 5;

// Plays the overlay controller's part between the stroke filter and the canvas: samples go to
// the canvas in its calling order, taps to the eraser, and the filter's questions about the
// active tool are answered from the drawing.
class Router : public DrawingDelegate, public ContextDelegate {
public:
    // Neither is owned; both outlive the router (the replay owns all three).
    Router(Drawing& drawing, MainView& canvas, std::vector<std::string>& notes)
        : drawing_(drawing), canvas_(canvas), notes_(notes) {}

    std::string currentPath;  // the action being replayed, for notes

    void Tapped(QVXPoint p) override {
        std::shared_ptr<base_pencil> tool = drawing_.active_tool();
        if (!tool || !tool->isEraser()) {
            notes_.push_back(currentPath + ": ignored, a tap erases only while an eraser is the active tool");
            return;
        }
        canvas_.handleTap(&p);
    }
    void StrokeStart(QVXPoint p) override {
        // A stylus on the eraser brings in the pressure eraser; a finger gets the eraser back.
        ToolRef active = drawing_.active_tool();
        if (p.touchType == base_pencil::kTouchTypeStylus && active && active == drawing_.eraser() &&
            drawing_.pressure_eraser() && drawing_.pressure_eraser() != drawing_.eraser()) {
            auto* from = dynamic_cast<pencil_eraser*>(drawing_.eraser().get());
            auto* to = dynamic_cast<pencil_eraser*>(drawing_.pressure_eraser().get());
            if (from && to) to->setCanvasScale(from->canvasScale());
            drawing_.pushTool(drawing_.pressure_eraser());
        } else if (p.touchType == base_pencil::kTouchTypeFinger && active && active == drawing_.pressure_eraser() &&
                   drawing_.eraser() && drawing_.pressure_eraser() != drawing_.eraser()) {
            drawing_.swapActiveTool(drawing_.eraser());
        }
        QuorvixStateManager::globalState().setState(QVXState_DrawingActual);
        canvas_.StrokeStart(&p);
    }
    void StrokeCanceled() override {}
    // Around each sample what the overlay controller does (shared with the engine-level replay).
    void Stroke(QVXPoint p) override {
        overlayBeforeSample(drawing_, p);
        canvas_.Stroke(&p);
        overlayAfterSample(drawing_, p);
    }
    void StrokeEnd(QVXPoint p) override {
        canvas_.StrokeEnd(&p);
        QuorvixStateManager::globalState().setState(QVXState_DrawingWaiting);
    }
    void StrokePaused(QVXPoint) override {}
    bool StrokeRadiusScaled(double, QVXPoint) override { return true; }
    double pressureScaling(double, double) override { return 1.0; }
    void pressureSpiked(QVXPoint) override {}

    base_pencil* activeTool() override { return drawing_.active_tool().get(); }
    bool isPencil() override { return !isEraser(); }
    bool isEraser() override {
        base_pencil* t = activeTool();
        return t && t->isEraser();
    }
    bool isSmudgeTool() override {
        auto* e = dynamic_cast<pencil_eraser*>(activeTool());
        return e && e->smudging();
    }
    bool isSmartEraser() override { return false; }
    bool puckInStorage() override { return false; }
    void clearPredicted() override {}
    void commitPredicted() override {}
    bool isFocusedOut() override {
        base_pencil* t = activeTool();
        return t && t->getRadius() > kFocusedOutRadius;
    }
    std::uint64_t fillPoints(Point, double) override { return 0; }

private:
    Drawing& drawing_;
    MainView& canvas_;
    std::vector<std::string>& notes_;
};

}  // namespace

// The replay's run loop runs on the virtual clock; a loop still on the real clock starts it at
// 0, so the display frames fall on exact multiples of the frame interval.
bool startVirtualClock() {
    RunLoop& loop = RunLoop::main();
    if (!loop.usesVirtualClock()) loop.useVirtualClock(0);
    return true;
}

struct ScreenReplay::Screen {
    Screen(Drawing& d, ScreenProfile profile, int framesPerSecond)
        : drawing(d), virtualClock(startVirtualClock()), shell(std::move(profile)) {
        // The display frames step from here, one frame interval apart: this instant is time 0 of
        // the samples' clock, so the frames fall where the engine-level replay puts its frames.
        RunLoop::main().setFrameInterval(1.0 / std::max(framesPerSecond, 1));
        offset = RunLoop::main().now();
        const Rect bounds = shell.screen().bounds();
        const double W = bounds.size.width, H = bounds.size.height;
        window = View::make<Window>(bounds);
        window->makeKeyAndVisible();
        // As the drawing screen lays them out: the canvas centred on a container whose origin
        // is the middle of the screen, the overlay on top taking the touches.
        container = View::make<View>(makeRect(W / 2, H / 2, W, H));
        window->addSubview(container);
        canvas = View::make<MainView>();
        canvas->setFrame(makeRect(0, 0, W, H));
        container->addSubview(canvas);
        canvas->setGetDrawingBlock([this]() -> Drawing* { return &drawing; });
        canvas->cacheActiveTransform();
        overlay = View::make<View>(bounds);
        overlay->setMultipleTouchEnabled(true);
        window->addSubview(overlay);

        router = std::make_unique<Router>(drawing, *canvas, notes);
        filter = std::make_unique<QVXDrawingIntentionManager>([] { return RunLoop::main().now(); });
        filter->setDrawingDelegate(router.get());
        filter->setDrawingContextDelegate(router.get());
        recognizer = std::make_shared<QVXDrawingRecognizer>();
        recognizer->setClock([] { return RunLoop::main().now(); });
        recognizer->setDrawingDelegate(filter.get());
        recognizer->setContextDelegate(router.get());
        recognizer->setInputview(overlay.get());
        recognizer->setOutputview(canvas.get());
        recognizer->setDelaysTouchesBegan(true);
        overlay->addGestureRecognizer(recognizer);
        canvas->drawingActive(true);
        QuorvixStateManager::globalState().setState(QVXState_DrawingWaiting);
        // The pencil's time-dependent behaviour follows the samples' clock.
        if (auto* pencil = dynamic_cast<hard_pencil*>(drawing.hardpencil().get())) {
            pencil->setRandomSeed(kReplaySeed);
            pencil->setClock([this] { return RunLoop::main().now() - offset; });
        }
    }
    ~Screen() {
        TouchDispatcher::main().cancelAll(RunLoop::main().now());
        if (auto* pencil = dynamic_cast<hard_pencil*>(drawing.hardpencil().get())) pencil->setClock(nullptr);
        canvas->drawingActive(false);
        recognizer->setDrawingDelegate(nullptr);
        recognizer->setContextDelegate(nullptr);
        window->orderOut();
    }

    // Moves the virtual clock to the sample time `t` (never backwards) and answers the time.
    double moveTo(double t) {
        RunLoop& loop = RunLoop::main();
        const double at = std::max(t + offset, loop.now());
        if (at > loop.now()) loop.advanceBy(at - loop.now());
        return at;
    }
    TouchRecord record(std::uint64_t id, TouchPhase phase, const Sample& s, double at) const {
        TouchRecord r;
        r.sourceId = id;
        r.phase = phase;
        r.type = s.type == TouchKind::Stylus ? TouchType::Stylus : TouchType::Direct;
        r.location = {s.x, s.y};
        r.timestamp = at;
        r.force = s.force;
        r.maximumPossibleForce = s.max_force;
        r.majorRadius = s.type == TouchKind::Stylus ? 0 : s.radius;
        r.altitude = s.altitude;
        r.azimuth = s.azimuth;
        return r;
    }
    void send(std::uint64_t id, TouchPhase phase, const Sample& s, double t) {
        const double at = moveTo(t);
        TouchDispatcher::main().dispatch({record(id, phase, s, at)});
    }
    // Frames until the canvas has finalised the ended stroke.
    bool drain() {
        for (std::uint64_t k = 0; k < kMaxDrainFrames; ++k) {
            if (!canvas->readyToFinalize() && !canvas->isDrawing()) return true;
            RunLoop::main().advanceBy(RunLoop::main().frameInterval());
        }
        return false;
    }

    std::shared_ptr<base_pencil> toolNamed(const std::string& name) {
        if (name == "hard_pencil") return drawing.hardpencil();
        if (name == "sketch_pencil") return drawing.sketchpencil();
        if (name == "point_pencil") return drawing.pointpencil();
        if (name == "eraser") return drawing.eraser();
        if (name == "pressure_eraser") {
            if (drawing.pressure_eraser()) return drawing.pressure_eraser();
            if (std::dynamic_pointer_cast<pressure_eraser>(drawing.eraser())) return drawing.eraser();
        }
        return nullptr;
    }
    // As the tool tray picks tools (and as the engine-level replay does): an eraser goes over
    // the pencil on the tool stack, a pencil replaces the pencil.
    void select(const std::shared_ptr<base_pencil>& tool) {
        std::shared_ptr<base_pencil> active = drawing.active_tool();
        if (active == tool) return;
        if (tool->isEraser()) {
            if (active && active->isEraser()) drawing.popTool();
            else if (active) active->sleep();
            drawing.pushTool(tool);
            if (auto* e = dynamic_cast<pencil_eraser*>(tool.get())) {
                e->setSmartOverride(false);
                e->setSmudging(false);
                e->setCanvasScale(drawing.getScaleFactor(drawing.outputFrameSize()));
            }
        } else {
            while (active && active->isEraser()) {
                if (auto* e = dynamic_cast<pencil_eraser*>(active.get())) e->cancelSmartOverride();
                drawing.popTool();
                active = drawing.active_tool();
            }
            if (active != tool) {
                if (active) active->sleep();
                if (active) drawing.swapActiveTool(tool);
                else drawing.pushTool(tool);
            }
        }
        if (drawing.active_tool() != tool) drawing.setActiveTool(tool);
    }

    RunResult stroke(const StrokeAction& a, const std::string& path) {
        std::shared_ptr<base_pencil> tool = toolNamed(a.tool);
        if (!tool) return {false, path + ".tool: \"" + a.tool + "\" is not available in this build or on this device"};
        select(tool);
        std::shared_ptr<base_pencil> active = drawing.active_tool();
        if (!active) return {false, path + ".tool: \"" + a.tool + "\" could not be made active"};
        if (a.tool_radius) active->setRadius(*a.tool_radius);
        if (a.dial) active->setRotation(*a.dial);
        if (auto* e = dynamic_cast<pencil_eraser*>(active.get()); e && (a.tool_radius || a.dial)) {
            e->setSmartOverride(true);
            e->getAlpha(true, false);  // the focus circle draws the dial
        }
        router->currentPath = path;
        const std::uint64_t id = nextTouch++;
        const std::vector<Sample>& samples = a.samples;
        send(id, TouchPhase::Began, samples.front(), samples.front().t);
        for (std::size_t i = 1; i < samples.size(); ++i) send(id, TouchPhase::Moved, samples[i], samples[i].t);
        send(id, TouchPhase::Ended, samples.back(), samples.back().t);
        if (!drain()) return {false, path + ": the stroke's rules never drained"};
        return {};
    }

    RunResult tap(const TapAction& a, const std::string& path) {
        router->currentPath = path;
        const std::uint64_t id = nextTouch++;
        send(id, TouchPhase::Began, a.sample, a.sample.t);
        send(id, TouchPhase::Ended, a.sample, a.sample.t + kTapHold);
        RunLoop::main().advanceBy(RunLoop::main().frameInterval());
        return {};
    }

    Drawing& drawing;
    bool virtualClock;
    HeadlessShell shell;
    std::shared_ptr<Window> window;
    std::shared_ptr<View> container;
    std::shared_ptr<MainView> canvas;
    std::shared_ptr<View> overlay;
    std::vector<std::string> notes;
    std::unique_ptr<Router> router;
    std::unique_ptr<QVXDrawingIntentionManager> filter;
    std::shared_ptr<QVXDrawingRecognizer> recognizer;
    double offset = 0;  // the loop's time at time 0 of the samples' clock
    std::uint64_t nextTouch = 1;
};

ScreenReplay::ScreenReplay(Drawing& drawing, const std::string& device, int framesPerSecond)
    : screen_(std::make_unique<Screen>(drawing, ScreenProfile::named(device).value_or(ScreenProfile::tablet()),
                                       framesPerSecond)) {}

ScreenReplay::~ScreenReplay() = default;

const std::vector<std::string>& ScreenReplay::notes() const { return screen_->notes; }

std::uint64_t ScreenReplay::compositedFrames() const { return screen_->canvas->compositedFrames(); }

RunResult ScreenReplay::run(const ReplayFile& file) {
    for (std::size_t i = 0; i < file.actions.size(); ++i) {
        const std::string path = "actions[" + std::to_string(i) + "]";
        const Action& a = file.actions[i];
        RunResult r;
        if (const auto* s = std::get_if<StrokeAction>(&a)) {
            r = screen_->stroke(*s, path + ".stroke");
        } else if (const auto* t = std::get_if<TapAction>(&a)) {
            r = screen_->tap(*t, path + ".tap");
        } else if (const auto* u = std::get_if<UndoAction>(&a)) {
            for (long k = 0; k < u->count; ++k) {
                if (!screen_->drawing.undo()) {
                    screen_->notes.push_back(path + ".undo: nothing more to undo after " + std::to_string(k));
                    break;
                }
            }
            screen_->canvas->setNeedsDisplay();
        } else if (const auto* d = std::get_if<RedoAction>(&a)) {
            for (long k = 0; k < d->count; ++k) {
                if (!screen_->drawing.redoAvailable()) {
                    screen_->notes.push_back(path + ".redo: nothing more to redo after " + std::to_string(k));
                    break;
                }
                screen_->drawing.redo();
            }
            screen_->canvas->setNeedsDisplay();
        }
        if (!r.ok) return r;
    }
    return {};
}

}  // namespace qvx::replay
