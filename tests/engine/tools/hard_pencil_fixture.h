#pragma once
// A small world for the hard pencil tests: a 200 x 200 point screen at scale 1 (layers of
// 200 x 200 pixels, one pixel a point; bitmaps B to D at 0.85), a drawing whose hard-pencil slot
// holds the real pencil with a seeded random source and a clock that follows the samples, and a
// driver that runs a stroke in the canvas's calling order with display frames at 120 Hz of the
// samples' own clock, compositing one rule a frame.

#include "SmallScreenWorld.h"

#include "engine/tools/hard_pencil.h"

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace qvx::test {

// A sample and its time on the samples' own clock (seconds).
struct TimedSample {
    QVXPoint p;
    double t = 0;
};

// A finger sample as the recogniser makes it (averaging wanted), at time t.
inline TimedSample pencilFinger(double x, double y, double t, double contactRadius = 6, double fat = 0) {
    QVXPoint p;
    p.location = {x, y};
    p.pathMajorRadius = contactRadius;
    p.fatScore = fat;
    p.force = 1.0;
    p.touchType = base_pencil::kTouchTypeFinger;
    p.wantAveraging = true;
    p.hardPencil = true;
    return {p, t};
}

// Samples along a straight line, `perSecond` apart in time, starting at t0.
inline std::vector<TimedSample> pencilLine(Point from, Point to, int samples, double t0 = 0,
                                        double contactRadius = 6, double fat = 0, double perSecond = 240) {
    std::vector<TimedSample> out;
    for (int i = 0; i < samples; ++i) {
        const double s = samples > 1 ? double(i) / (samples - 1) : 0;
        out.push_back(pencilFinger(from.x + (to.x - from.x) * s, from.y + (to.y - from.y) * s,
                                   t0 + i / perSecond, contactRadius, fat));
    }
    return out;
}

// What a test wants to know of each rule handed to the canvas.
struct RuleSeen {
    bool renderA = false, renderB = false, renderC = false, renderD = false;
    double alphaA = 0, alphaC = 0, alphaD = 0;
    Rect rectA = Rect::null(), rectB = Rect::null(), rectC = Rect::null(), rectD = Rect::null();
};

class HardPencilWorld : public SmallScreenWorld {
protected:
    static constexpr double kFramePeriod = 1.0 / 120.0;

    HardPencilWorld() : SmallScreenWorld("small", {200, 200}, 1) {
        registerHardPencilTool();
        drawing = std::make_unique<Drawing>(makeUuidString());
        pencil = std::dynamic_pointer_cast<hard_pencil>(drawing->hardpencil());
        if (pencil) {
            pencil->setRandomSeed(7);
            pencil->setClock([this] { return clockNow; });
        }
    }
    ~HardPencilWorld() override { DrawingToolFactory::shared().reset(); }

    // The radius averages over two values on this screen: two calls settle it exactly.
    void setRadius(double r) {
        pencil->setRadius(r);
        pencil->setRadius(r);
    }

    // One display frame: takes at most one rule and composites it when it changed anything.
    // True when a rule was handed out.
    bool frame() {
        std::unique_ptr<RenderStructure> rule = pencil->getNextRenderStructure();
        if (!rule) return false;
        RuleSeen seen;
        seen.renderA = rule->RenderContextA();
        seen.renderB = rule->RenderContextB();
        seen.renderC = rule->RenderContextC();
        seen.renderD = rule->RenderContextD();
        seen.alphaA = rule->AlphaA();
        seen.alphaC = rule->AlphaC();
        seen.alphaD = rule->AlphaD();
        seen.rectA = rule->UpdateRectA();
        seen.rectB = rule->UpdateRectB();
        seen.rectC = rule->UpdateRectC();
        seen.rectD = rule->UpdateRectD();
        rules.push_back(seen);
        if (!rectIsEmpty(rule->TotalUpdateRec())) {
            drawing->updateDisplayContext(rule.get(), drawing->transform(), drawing->primarycontext(),
                                          drawing->getScratchContext());
        }
        return true;
    }

    // A stroke in the canvas's calling order; the last sample is also the touch's end.
    void strokeThrough(const std::vector<TimedSample>& samples) {
        ASSERT_FALSE(samples.empty());
        base_pencil& tool = *pencil;
        double nextFrame = samples.front().t + kFramePeriod;
        QVXPoint s = samples.front().p;
        clockNow = samples.front().t;
        tool.archiveRadius();
        tool.archiveRotation();
        if (s.touchType == base_pencil::kTouchTypeStylus) tool.setRadius(50);
        tool.HandleQVXPoint(s);
        tool.setDrawing(drawing.get());
        tool.setTouchType(s.touchType);
        tool.strokeStart(s);
        for (std::size_t i = 1; i < samples.size(); ++i) {
            QVXPoint p = samples[i].p;
            clockNow = samples[i].t;
            while (clockNow >= nextFrame) {
                frame();
                nextFrame += kFramePeriod;
            }
            tool.HandleQVXPoint(p);
            tool.stroke(p);
        }
        QVXPoint end = samples.back().p;
        tool.HandleQVXPoint(end);
        tool.strokeEnd(end);
        frame();
        tool.restoreArchivedRadius();
        tool.restoreArchivedRotation();
        for (int guard = 0; guard < 10000 && frame(); ++guard) {
        }
        tool.strokeFinalize(end);
    }

    std::shared_ptr<hard_pencil> pencil;
    double clockNow = 0;
    std::vector<RuleSeen> rules;
};

}  // namespace qvx::test
