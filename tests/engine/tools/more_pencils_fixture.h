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

#include <initializer_list>

namespace qvx::test {

class PencilWorld : public ServicesTest {
protected:
    static constexpr double kFramePeriod = 1.0 / 120.0;

    PencilWorld() {
        DeviceProfile small = DeviceProfile::tablet();
        small.name = "small";
        small.portraitPoints = {200, 200};
        small.scale = 1;
        setCurrentDeviceProfile(small);
        DrawingToolFactory::shared().reset();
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

    BitmapContext& layer() { return *drawing->primarycontext(); }

    int maxAlphaIn(int x0, int y0, int x1, int y1) {
        int best = 0;
        BitmapContext& l = layer();
        for (int y = std::max(y0, 0); y < std::min(y1, l.height()); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, l.width()); ++x)
                best = std::max(best, int(alphaOf(l.pixel(x, y))));
        return best;
    }
    // Layer pixels with any alpha outside every one of the rects (x0, y0, x1, y1).
    int inkOutside(std::initializer_list<std::array<int, 4>> rects) {
        int n = 0;
        BitmapContext& l = layer();
        for (int y = 0; y < l.height(); ++y)
            for (int x = 0; x < l.width(); ++x) {
                if (alphaOf(l.pixel(x, y)) == 0) continue;
                bool inside = false;
                for (const auto& r : rects) inside = inside || (x >= r[0] && x < r[2] && y >= r[1] && y < r[3]);
                if (!inside) ++n;
            }
        return n;
    }
    std::vector<PixelWord> pixels() {
        std::vector<PixelWord> out;
        BitmapContext& l = layer();
        for (int y = 0; y < l.height(); ++y)
            for (int x = 0; x < l.width(); ++x) out.push_back(l.pixel(x, y));
        return out;
    }

    std::unique_ptr<Drawing> drawing;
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
