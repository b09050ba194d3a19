#pragma once
// A small world for the eraser and smudge tests: a tiny tablet (60 x 80 points at scale 2, so
// layers and scratch are 120 x 160 pixels and a view point is two pixels), a drawing whose
// eraser slots hold the real tools, and helpers that drive a stroke or a tap in the canvas's
// calling order with one rule composited per frame.

#include "SmallScreenWorld.h"

#include "engine/tools/pencil_eraser.h"
#include "engine/tools/pressure_eraser.h"

#include <memory>
#include <vector>

namespace qvx::test {

inline QVXPoint finger(double x, double y, double contactRadius = 10) {
    QVXPoint p;
    p.location = {x, y};
    p.pathMajorRadius = contactRadius;
    p.force = 1.0;
    p.touchType = base_pencil::kTouchTypeFinger;
    return p;
}

inline QVXPoint stylus(double x, double y, double force) {
    QVXPoint p;
    p.location = {x, y};
    p.pathMajorRadius = 2.0;
    p.force = force;
    p.forceUnscaled = force;
    p.supportsForce = true;
    p.touchType = base_pencil::kTouchTypeStylus;
    p.altitudeAngle = 1.2;
    return p;
}

class EraserWorld : public SmallScreenWorld {
protected:
    EraserWorld() : SmallScreenWorld("tiny", {60, 80}, 2) {
        registerEraserTools();
        drawing = std::make_unique<Drawing>(makeUuidString());
        eraser = std::dynamic_pointer_cast<pencil_eraser>(drawing->eraser());
        pressure = std::dynamic_pointer_cast<pressure_eraser>(drawing->pressure_eraser());
    }

    // Makes the tool the active one, as selecting the eraser in the tray does.
    void select(const std::shared_ptr<pencil_eraser>& tool) {
        drawing->pushTool(tool);
        tool->setSmartOverride(false);
        tool->setSmudging(false);
        tool->setCanvasScale(2.0);
    }

    void paint(BitmapContext* b, PixelWord p) {
        for (int y = 0; y < b->height(); ++y)
            for (int x = 0; x < b->width(); ++x) b->setPixel(x, y, p);
    }
    // Layer 0 and scratch opaque black, the undo entry prepared over it.
    void blacken() {
        paint(drawing->primarycontext(), makePixel(255, 0, 0, 0));
        paint(drawing->getScratchContext(), makePixel(255, 0, 0, 0));
        drawing->prepNextStroke();
    }

    // One display frame: at most one rule, composited when it has work. True when it had.
    bool frame(base_pencil& tool) {
        std::unique_ptr<RenderStructure> rule = tool.getNextRenderStructure();
        if (!rule) return false;
        lastRule = rule->TotalUpdateRec();
        if (rectIsEmpty(lastRule)) return false;
        drawing->updateDisplayContext(rule.get(), drawing->transform(), drawing->primarycontext(),
                                      drawing->getScratchContext());
        return true;
    }

    // A stroke in the canvas's calling order; the last sample is also the touch's end.
    void strokeThrough(base_pencil& tool, const std::vector<QVXPoint>& samples) {
        ASSERT_FALSE(samples.empty());
        QVXPoint s = samples.front();
        tool.archiveRadius();
        tool.archiveRotation();
        if (s.touchType == base_pencil::kTouchTypeStylus) tool.setRadius(50);
        tool.HandleQVXPoint(s);
        tool.setDrawing(drawing.get());
        tool.setTouchType(s.touchType);
        tool.strokeStart(s);
        for (std::size_t i = 1; i < samples.size(); ++i) {
            QVXPoint p = samples[i];
            tool.HandleQVXPoint(p);
            tool.stroke(p);
            frame(tool);
        }
        QVXPoint end = samples.back();
        tool.HandleQVXPoint(end);
        tool.strokeEnd(end);
        bool worked = frame(tool);
        tool.restoreArchivedRadius();
        tool.restoreArchivedRotation();
        for (int guard = 0; worked && guard < 1000; ++guard) worked = frame(tool);
        tool.strokeFinalize(end);
    }

    void tapThrough(base_pencil& tool, QVXPoint s) {
        tool.HandleQVXPoint(s);
        const double r = tool.getTapRadius(s);
        tool.handleTap(s, r);
        frame(tool);
        drawing->tapEnd(&s);
    }

    static std::vector<QVXPoint> line(Point from, Point to, int samples, double contactRadius = 10) {
        std::vector<QVXPoint> out;
        for (int i = 0; i < samples; ++i) {
            const double t = samples > 1 ? double(i) / (samples - 1) : 0;
            out.push_back(finger(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, contactRadius));
        }
        return out;
    }

    std::shared_ptr<pencil_eraser> eraser;
    std::shared_ptr<pressure_eraser> pressure;
    Rect lastRule = Rect::null();
};

}  // namespace qvx::test
