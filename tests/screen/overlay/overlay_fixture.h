/*
 * Wires an overlay controller to test doubles so a test can send touches in at one end and read at
 * the other what came out. The fixture makes the drawing, gives the controller its clock, stroke
 * filter, host and focus circle, connects the outlets, and loads the view last. Tests push samples
 * through the filter or call the controller directly. What the controller passes on piles up in
 * the host's vectors and counters, which stay filled from stroke to stroke until a test clears
 * them.
 */
#pragma once
// A small world for the overlay controller: the drawing tests' tiny device and test tools, a
// drawing controller stand-in that records what reaches the canvas, the tray's buttons and
// gauge as real views, and a focus circle that records how it is driven.

#include "engine/model/drawing_fixture.h"
#include "engine/services/QuorvixActions.h"
#include "engine/services/QuorvixStateManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/View.h"
#include "screen/input/QVXDrawingIntentionManager.h"
#include "screen/overlay/OverLayController.h"

#include <memory>
#include <string>
#include <vector>

namespace qvx::test {

class RecordingHost : public OverlayDrawingHost {
public:
    // Null once a test has moved drawing_ out, which is how the tests play a screen without a
    // drawing.
    Drawing* drawing() override { return drawing_.get(); }
    MainView* mainView() override { return nullptr; }
    void configureForDrawing() override { ++configures; }
    void DrawingStrokeStart() override { ++drawingStrokeStarts; }
    // Reads the active tool's smudge and shade at the moment the sample arrives, so a test sees
    // the values that sample would be drawn with, not those left after the stroke. Without an
    // active tool the sample is still kept but the two value lists do not grow.
    void Stroke(QVXPoint s) override {
        samples.push_back(s);
        if (Drawing* d = drawing(); d && d->active_tool()) {
            smudgeSeen.push_back(d->active_tool()->smudgeValue());
            shadeSeen.push_back(d->active_tool()->shadeScore());
        }
    }
    // Answers the same token whatever the id; it is null until a test sets one.
    DrawingTokenRef findToken(const std::string&) override { return token; }
    void presentAlert(const OverlayAlert& a) override { alerts.push_back(a); }
    void activeViewStrokeStart(QVXPoint& s) override { starts.push_back(s); }
    void activeViewStrokeEnd(QVXPoint& s) override { ends.push_back(s); }
    void mainViewHandleTap(QVXPoint& s) override { taps.push_back(s); }
    void mainViewDrawingActive(bool on) override { frameLoopOn = on; }
    double mainViewActiveZoom() override { return 1.0; }
    void mainViewBackupImage() override { ++backups; }
    void mainViewSetColor(const Color& c) override { colors.push_back(c); }

    std::unique_ptr<Drawing> drawing_;
    DrawingTokenRef token;
    std::vector<QVXPoint> samples, starts, ends, taps;
    std::vector<double> smudgeSeen, shadeSeen;
    std::vector<OverlayAlert> alerts;
    std::vector<Color> colors;
    int configures = 0, drawingStrokeStarts = 0, backups = 0;
    // Holds just the last value passed in, not how often it changed.
    bool frameLoopOn = false;
};

class RecordingPuck : public FocusCircleControl {
public:
    void setPreferredfadeRate(double r) override { fadeRate = r; }
    void setPreferredtimeToFade(double) override {}
    void puckVisible(bool v) override { visible = v; }
    std::int64_t StorageLevel() const override { return storage; }
    void setPuckmode(std::int64_t m) override { mode = m; }
    void setDelegate(base_pencil* t) override { delegate = t; }
    // Starts at -1 so that a rate a test reads later must have come from a call.
    double fadeRate = -1;
    bool visible = true;
    std::int64_t storage = 0;
    std::int64_t mode = -1;
    base_pencil* delegate = nullptr;
};

class OverlayTest : public DrawingTest {
protected:
    OverlayTest() {
        host.drawing_ = makeDrawing();
        clockNow = 1000;
        controller = ViewController::make<OverLayController>();
        // The lambda reads the member on each call, so a test moves time by changing clockNow. It
        // is set to 1000 before the view loads.
        controller->setClock([this] { return clockNow; });
        controller->setStrokeFilter(&filter);
        controller->setDrawingController(&host);
        controller->setHockeypuck(&puck);
        menu = std::make_shared<View>(makeRect(0, 600, 160, 60));
        container = std::make_shared<View>(makeRect(0, 0, 60, 60));
        pencil = std::make_shared<Button>();
        hard = std::make_shared<Button>();
        eraserBtn = std::make_shared<Button>();
        gauge = std::make_shared<ProgressView>();
        label = std::make_shared<Label>();
        container->addSubview(pencil);
        container->addSubview(hard);
        // The outlets are given raw pointers; the fixture's shared pointers own the views.
        EXPECT_TRUE(controller->setOutlet("menu", menu.get()));
        EXPECT_TRUE(controller->setOutlet("pencilcontainer", container.get()));
        EXPECT_TRUE(controller->setOutlet("pencilButton", pencil.get()));
        EXPECT_TRUE(controller->setOutlet("hardPencilButton", hard.get()));
        EXPECT_TRUE(controller->setOutlet("eraserButton", eraserBtn.get()));
        EXPECT_TRUE(controller->setOutlet("fatTouchView", gauge.get()));
        EXPECT_TRUE(controller->setOutlet("fatTouchLabel", label.get()));
        controller->view();  // loads: observers, the drawing recogniser, the hard-pencil slot
    }
    // The views are declared after the controller, so by member order they would be destroyed
    // before it. Dropping the fixture's reference here comes ahead of that, while the views,
    // filter, puck and host still exist.
    ~OverlayTest() override { controller.reset(); }

    Drawing& drawing() { return *host.drawing_; }
    // The tests use touch type 0 for a finger and 2 for a stylus.
    static QVXPoint sample(double x, double y, std::int64_t type = 0, double fat = 0) {
        QVXPoint p;
        p.location = {x, y};
        p.touchType = type;
        p.fatScore = fat;
        return p;
    }
    // A stroke through the stroke filter: start, n samples, end.
    void strokeThroughFilter(int n, std::int64_t type = 0, double y = 100) {
        // With n = 7 the start is at x = 10, the samples run from 11 to 17, and the end repeats
        // 17.
        filter.StrokeStart(sample(10, y, type));
        for (int i = 1; i <= n; ++i) filter.Stroke(sample(10 + i, y, type));
        filter.StrokeEnd(sample(10 + n, y, type));
    }

    double clockNow = 0;
    RecordingHost host;
    RecordingPuck puck;
    QVXDrawingIntentionManager filter;
    std::shared_ptr<OverLayController> controller;
    std::shared_ptr<View> menu, container;
    std::shared_ptr<Button> pencil, hard, eraserBtn;
    std::shared_ptr<ProgressView> gauge;
    std::shared_ptr<Label> label;
};

}  // namespace qvx::test
