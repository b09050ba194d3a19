#pragma once
// A small world for the sketch, legacy and point pencils: a 200 x 200 point screen at scale 1
// (layers of 200 x 200 pixels, one pixel a point), a drawing made with these pencils
// registered, and a driver that runs a stroke through a chosen tool in the canvas's calling
// order with display frames at 120 Hz of the samples' own clock, compositing one rule a frame.
// The drawing is made by makeDrawing(), so a test can change settings the drawing reads first.

#include "ToolTestSupport.h"
#include "hard_pencil_fixture.h"

#include "engine/tools/hard_legacy_pencil.h"
#include "engine/tools/point_pencil.h"
#include "engine/tools/sketch_pencil.h"

namespace qvx::test {

class PencilWorld : public SmallScreenWorld {
protected:
    static constexpr double kFramePeriod = 1.0 / 120.0;

    PencilWorld() : SmallScreenWorld("small", {200, 200}, 1) {
        registerHardPencilTool();
        registerLegacyHardPencilTool();
        registerSketchPencilTool();
        registerPointPencilTool();
    }
    ~PencilWorld() override {
        drawing.reset();
        DrawingToolFactory::shared().reset();
    }

    void makeDrawing() { drawing = std::make_unique<Drawing>(makeUuidString()); }

    // Makes the tool the active one, as the overlay's tool switch does.
    void use(const ToolRef& tool) {
        ToolRef active = drawing->active_tool();
        if (active == tool) return;
        if (active) active->sleep();
        drawing->swapActiveTool(tool);
    }

    // One display frame: takes at most one rule and composites it when it changed anything.
    bool frame(base_pencil& tool) {
        std::unique_ptr<RenderStructure> rule = tool.getNextRenderStructure();
        if (!rule) return false;
        if (!rectIsEmpty(rule->TotalUpdateRec())) {
            drawing->updateDisplayContext(rule.get(), drawing->transform(), drawing->primarycontext(),
                                          drawing->getScratchContext());
        }
        return true;
    }

    // A stroke through the active tool in the canvas's calling order.
    void strokeThrough(const std::vector<TimedSample>& samples) {
        ASSERT_FALSE(samples.empty());
        ToolRef active = drawing->active_tool();
        ASSERT_TRUE(active);
        base_pencil& tool = *active;
        double nextFrame = samples.front().t + kFramePeriod;
        QVXPoint s = samples.front().p;
        tool.archiveRadius();
        tool.archiveRotation();
        tool.HandleQVXPoint(s);
        tool.setDrawing(drawing.get());
        tool.setTouchType(s.touchType);
        tool.strokeStart(s);
        for (std::size_t i = 1; i < samples.size(); ++i) {
            QVXPoint p = samples[i].p;
            while (samples[i].t >= nextFrame) {
                frame(tool);
                nextFrame += kFramePeriod;
            }
            tool.HandleQVXPoint(p);
            tool.stroke(p);
        }
        QVXPoint end = samples.back().p;
        tool.HandleQVXPoint(end);
        tool.strokeEnd(end);
        frame(tool);
        tool.restoreArchivedRadius();
        tool.restoreArchivedRotation();
        for (int guard = 0; guard < 10000 && frame(tool); ++guard) {
        }
        tool.strokeFinalize(end);
    }

};

// Samples along a polyline, 240 a second, from t0.
inline std::vector<TimedSample> pencilPolyline(const std::vector<Point>& corners, int perLeg, double t0 = 0) {
    std::vector<TimedSample> out;
    for (std::size_t c = 0; c + 1 < corners.size(); ++c) {
        auto leg = pencilLine(corners[c], corners[c + 1], perLeg, t0 + double(out.size()) / 240);
        if (c > 0) leg.erase(leg.begin());
        out.insert(out.end(), leg.begin(), leg.end());
    }
    return out;
}

}  // namespace qvx::test
