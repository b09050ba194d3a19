#pragma once
// Scripted touches for the input path: a headless screen with a canvas view and an overlay
// view on top of it (the overlay holds the recognisers), a recording drawing delegate and a
// context delegate whose answers a test sets. Touch records are dispatched at the times the
// script gives, with the virtual clock moved there first, so every clock agrees.

#include "engine/services/ServicesFixture.h"
#include "platform/foundation/RunLoop.h"
#include "platform/shell/headless/HeadlessShell.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TouchDispatcher.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "screen/input/ContextDelegate.h"
#include "screen/input/DrawingDelegate.h"
#include "screen/input/QVXDrawingRecognizer.h"

#include <memory>
#include <string>
#include <vector>

namespace qvx::test {

struct DelegateCall {
    std::string op;  // "tap", "start", "cancel", "stroke", "end", "paused", "scaled", "spiked"
    QVXPoint p;
    double scale = 0;
};

class RecordingDelegate : public DrawingDelegate {
public:
    void Tapped(QVXPoint p) override { calls.push_back({"tap", p}); }
    void StrokeStart(QVXPoint p) override { calls.push_back({"start", p}); }
    void StrokeCanceled() override { calls.push_back({"cancel", {}}); }
    void Stroke(QVXPoint p) override { calls.push_back({"stroke", p}); }
    void StrokeEnd(QVXPoint p) override { calls.push_back({"end", p}); }
    void StrokePaused(QVXPoint p) override { calls.push_back({"paused", p}); }
    bool StrokeRadiusScaled(double scale, QVXPoint p) override {
        calls.push_back({"scaled", p, scale});
        return answerScaled;
    }
    double pressureScaling(double, double) override { return 1.0; }
    void pressureSpiked(QVXPoint p) override { calls.push_back({"spiked", p}); }

    // The operations in order, "start stroke end".
    std::string ops() const {
        std::string s;
        for (const auto& c : calls) s += (s.empty() ? "" : " ") + c.op;
        return s;
    }
    std::vector<DelegateCall> of(const std::string& op) const {
        std::vector<DelegateCall> out;
        for (const auto& c : calls)
            if (c.op == op) out.push_back(c);
        return out;
    }

    std::vector<DelegateCall> calls;
    bool answerScaled = true;
};

class FakeContext : public ContextDelegate {
public:
    base_pencil* activeTool() override { return tool; }
    bool isPencil() override { return !eraser; }
    bool isEraser() override { return eraser; }
    bool isSmudgeTool() override { return eraser && smudge; }
    bool isSmartEraser() override { return smart; }
    bool puckInStorage() override { return false; }
    void clearPredicted() override {}
    void commitPredicted() override {}
    bool isFocusedOut() override { return focusedOut; }
    std::uint64_t fillPoints(Point, double) override { return 0; }

    base_pencil* tool = nullptr;  // not owned
    bool eraser = false;
    bool smudge = false;
    bool smart = false;
    bool focusedOut = false;
};

// A screen with the canvas and the overlay filling it; the drawing recogniser on the overlay
// reads touches there and converts them into the canvas's space.
class InputScreenTest : public ServicesTest {
protected:
    InputScreenTest() : shell_(ScreenProfile::tablet()) {
        TouchDispatcher::main().resetForTesting();
        const Rect bounds = shell_.screen().bounds();
        window_ = View::make<Window>(bounds);
        window_->makeKeyAndVisible();
        canvas_ = View::make<View>(bounds);
        overlay_ = View::make<View>(bounds);
        overlay_->setMultipleTouchEnabled(true);
        window_->addSubview(canvas_);
        window_->addSubview(overlay_);
        recognizer_ = std::make_shared<QVXDrawingRecognizer>();
        recognizer_->setDrawingDelegate(&log_);
        recognizer_->setContextDelegate(&context_);
        recognizer_->setInputview(overlay_.get());
        recognizer_->setOutputview(canvas_.get());
        recognizer_->setClock([] { return RunLoop::main().now(); });
        overlay_->addGestureRecognizer(recognizer_);
    }
    ~InputScreenTest() override {
        TouchDispatcher::main().resetForTesting();
    }

    // One record at time `t` (seconds from the start of the test).
    TouchRecord record(std::uint64_t id, TouchPhase phase, Point at, double t, TouchType type = TouchType::Direct,
                       double force = 0.5, double radius = 20) {
        TouchRecord r;
        r.sourceId = id;
        r.phase = phase;
        r.type = type;
        r.location = at;
        r.timestamp = t;
        r.force = force;
        r.majorRadius = type == TouchType::Stylus ? 0 : radius;
        return r;
    }
    // Moves the clock to the records' time and delivers them as one event.
    void send(const std::vector<TouchRecord>& records) {
        const double t = records.front().timestamp;
        const double now = RunLoop::main().now();
        if (t > now) RunLoop::main().advanceBy(t - now);
        TouchDispatcher::main().dispatch(records);
    }
    void send(const TouchRecord& r) { send(std::vector<TouchRecord>{r}); }

    // A whole touch: down at path[0] at time t0, one move per later point every `dt`, then up
    // at the last point `dt` after the last move.
    void stroke(std::uint64_t id, const std::vector<Point>& path, double t0 = 0.01, double dt = 1.0 / 120,
                TouchType type = TouchType::Direct, double force = 0.5, double radius = 20) {
        double t = t0;
        send(record(id, TouchPhase::Began, path.front(), t, type, force, radius));
        for (std::size_t i = 1; i < path.size(); ++i) {
            t += dt;
            send(record(id, TouchPhase::Moved, path[i], t, type, force, radius));
        }
        t += dt;
        send(record(id, TouchPhase::Ended, path.back(), t, type, force, radius));
    }

    HeadlessShell shell_;
    std::shared_ptr<Window> window_;
    std::shared_ptr<View> canvas_;
    std::shared_ptr<View> overlay_;
    std::shared_ptr<QVXDrawingRecognizer> recognizer_;
    RecordingDelegate log_;
    FakeContext context_;
};

}  // namespace qvx::test
