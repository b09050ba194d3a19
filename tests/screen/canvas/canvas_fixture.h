#pragma once
// A small drawing screen for canvas tests: the tiny device of the drawing tests (160 x 240
// points at scale 2) on the headless shell with the virtual clock, the drawing controller's
// canvas stack in a window, and a drawing whose tools are test tools. The hard pencil (the
// active tool) is a ScriptedPencil: it logs what the canvas calls on it, and when given a
// script of rects it hands out one render rule per rect instead of rendering samples.

#include "engine/model/drawing_fixture.h"

#include "engine/model/Drawing.h"
#include "engine/services/NotificationNames.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/shell/headless/HeadlessShell.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"
#include "screen/canvas/CanvasAnimator.h"
#include "screen/canvas/CanvasViews.h"
#include "screen/canvas/MainView.h"
#include "screen/canvas/drawingViewController.h"

#include <deque>
#include <string>
#include <vector>

namespace qvx::test {

// Records the canvas's calls in order, with the touch type the tool held at each.
struct CallLog {
    std::vector<std::string> calls;
    std::string joined() const {
        std::string s;
        for (const auto& c : calls) s += (s.empty() ? "" : " ") + c;
        return s;
    }
    void clear() { calls.clear(); }
};

template <class Base>
class Scripted : public Base {
public:
    using Base::Base;
    double setRadius(double r) override {
        if (log) log->calls.push_back("setRadius(" + std::to_string(int(r)) + ")");
        return Base::setRadius(r);
    }
    void HandleQVXPoint(QVXPoint& p) override {
        if (log) log->calls.push_back("prepare(type " + std::to_string(this->touchType()) + ")");
        Base::HandleQVXPoint(p);
    }
    void strokeStart(const QVXPoint& p) override {
        if (log) log->calls.push_back("strokeStart");
        Base::strokeStart(p);
    }
    void stroke(const QVXPoint& p) override {
        if (log) log->calls.push_back("stroke");
        Base::stroke(p);
    }
    void strokeEnd(const QVXPoint& p) override {
        if (log) log->calls.push_back("strokeEnd");
        Base::strokeEnd(p);
    }
    void strokeFinalize(const QVXPoint& p) override {
        if (log) log->calls.push_back("strokeFinalize");
        ++finalized;
        Base::strokeFinalize(p);
    }
    double restoreArchivedRadius() override {
        if (log) log->calls.push_back("restoreRadius");
        return Base::restoreArchivedRadius();
    }
    double getTapRadius(const QVXPoint& p) override {
        if (log) log->calls.push_back("getTapRadius");
        return Base::getTapRadius(p);
    }
    void handleTap(const QVXPoint& p, double r) override {
        if (log) log->calls.push_back("handleTap");
        Base::handleTap(p, r);
    }
    std::unique_ptr<RenderStructure> getNextRenderStructure() override {
        ++ruleRequests;
        if (!scripted) return Base::getNextRenderStructure();
        if (script.empty()) return nullptr;
        const Rect r = script.front();
        script.pop_front();
        if (log) log->calls.push_back("rule");
        auto rule = this->GetRenderRule();
        rule->setUpdateRectA(r);  // nothing to composite; the rect is what the canvas sees
        return rule;
    }

    CallLog* log = nullptr;
    bool scripted = false;
    std::deque<Rect> script;  // Rect::null() gives a rule without work
    int ruleRequests = 0;
    int finalized = 0;
};

using ScriptedPencil = Scripted<TestHardPencil>;
using ScriptedEraser = Scripted<TestPencilEraser>;

inline qvx::ScreenProfile tinyScreen() {
    qvx::ScreenProfile p = qvx::ScreenProfile::tablet();
    p.name = "tiny";
    p.points = {160, 240};
    p.scale = 2;
    return p;
}

class CanvasTest : public DrawingTest {
protected:
    CanvasTest() : shell_(tinyScreen()) {
        registerTestKind<ScriptedPencil>(ToolKind::HardPencil);
        registerTestKind<ScriptedEraser>(ToolKind::PencilEraser);
        window_ = View::make<Window>(Screen::main().bounds());
        controller_ = ViewController::make<drawingViewController>();
        window_->setRootViewController(controller_);
        window_->makeKeyAndVisible();
        controller_->view();
        auto d = makeDrawing();
        drawing_ = d.get();
        controller_->setDrawing(std::move(d));
        pencil()->log = &log_;
        eraser()->log = &log_;
        main()->drawingActive(true);
        QuorvixStateManager::globalState().setState(QVXState_ZoomingAvailable);
    }
    ~CanvasTest() override {
        CanvasAnimator::stopAll();
        if (main()) main()->drawingActive(false);
        window_->orderOut();
    }

    MainView* main() const { return controller_->mainView(); }
    Drawing& drawing() const { return *drawing_; }
    ScriptedPencil* pencil() const { return dynamic_cast<ScriptedPencil*>(drawing_->hardpencil().get()); }
    ScriptedEraser* eraser() const { return dynamic_cast<ScriptedEraser*>(drawing_->eraser().get()); }
    int state() const { return QuorvixStateManager::globalState().getState(); }

    static QVXPoint sample(Point at, std::int64_t touchType = 0) {
        QVXPoint p;
        p.location = at;
        p.touchType = touchType;
        p.pathMajorRadius = touchType == 2 ? 2.0 : 20.0;
        p.force = 1.0;
        p.forceUnscaled = 1.0;
        return p;
    }

    // Counts the notifications of one name.
    struct Counter {
        int count = 0;
        ObserverToken token;
    };
    std::unique_ptr<Counter> count(const char* name) {
        auto c = std::make_unique<Counter>();
        Counter* raw = c.get();
        c->token = NotificationCenter::defaultCenter().addObserver(name, [raw](const Notification&) { ++raw->count; });
        return c;
    }

    HeadlessShell shell_;
    std::shared_ptr<Window> window_;
    std::shared_ptr<drawingViewController> controller_;
    Drawing* drawing_ = nullptr;  // owned by the controller
    CallLog log_;
};

// Touches for gesture tests: made directly (as the overlay view hands them over) and moved by
// hand; locations are read in the main canvas's own coordinates.
class Fingers {
public:
    explicit Fingers(std::vector<Point> at) {
        for (std::size_t i = 0; i < at.size(); ++i) {
            TouchRecord r;
            r.location = at[i];
            touches_.push_back(Touch::make(100 + i, r, nullptr, nullptr));
        }
    }
    TouchSet set() const {
        TouchSet s;
        for (const auto& t : touches_) s.push_back(t.get());
        return s;
    }
    void moveTo(std::vector<Point> at) {
        for (std::size_t i = 0; i < at.size() && i < touches_.size(); ++i) {
            TouchRecord r;
            r.location = at[i];
            r.phase = TouchPhase::Moved;
            touches_[i]->update(r);
        }
    }

private:
    std::vector<std::shared_ptr<Touch>> touches_;
};

}  // namespace qvx::test
