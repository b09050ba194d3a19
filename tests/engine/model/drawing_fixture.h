#pragma once
// A small world for drawing tests: a tiny virtual device (160 x 240 points at scale 2, so the
// layers and scratch bitmaps are 320 x 480 pixels and one view point is two scratch pixels),
// test tools of our own registered for every kind the drawing makes, and helpers that push a
// stroke through the drawing the way a pencil does.

#include "engine/model/Drawing.h"
#include "engine/model/Stroke.h"
#include "engine/services/DeviceProfile.h"
#include "engine/services/ServicesFixture.h"
#include "engine/services/UtilClass.h"
#include "engine/tools/base_pencil.h"
#include "platform/foundation/Uuid.h"
#include "platform/graphics/PixelFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace qvx::test {

// A tool that does only what the drawing needs of a tool: it starts the drawing's stroke, has
// a blend mode and colour the test sets, and says whether it erases.
class TestTool : public base_pencil {
public:
    explicit TestTool(Drawing* d, bool eraser = false) : base_pencil(d), eraser_(eraser) {}
    bool isEraser() override { return eraser_; }
    BlendMode blendMode() override { return blend; }
    void strokeStart(const QVXPoint& p) override {
        if (Drawing* d = drawing()) d->strokeStart(p, getRadius(), soft());
        base_pencil::strokeStart(p);
        ++starts;
    }
    // Each point goes to the drawing and leaves a 2 x 2 point dot in stroke bitmap A.
    std::unique_ptr<RenderStructure> internalStroke(SketchBatch& batch) override {
        Rect changed = Rect::null();
        BitmapContext* a = strokecontextA();
        for (const SketchPointRef& p : batch) {
            const Rect dot = makeRect(p->CGPointValue.x - 1, p->CGPointValue.y - 1, 2, 2);
            p->setChangedRec(makeRect(dot.origin.x - 1, dot.origin.y - 1, 4, 4));
            if (Drawing* d = drawing()) d->stroke(p);
            if (a) {
                a->setFillColor(0, 0, 0, 1);
                a->fillRect(dot);
            }
            changed = changed.isNull() ? dot
                                       : makeRect(std::min(changed.origin.x, dot.origin.x),
                                                  std::min(changed.origin.y, dot.origin.y),
                                                  std::max(changed.origin.x + changed.size.width, dot.origin.x + 2) -
                                                      std::min(changed.origin.x, dot.origin.x),
                                                  std::max(changed.origin.y + changed.size.height, dot.origin.y + 2) -
                                                      std::min(changed.origin.y, dot.origin.y));
        }
        if (changed.isNull()) return nullptr;
        auto rule = GetRenderRule();
        rule->setRenderContextA(true);
        rule->setColorContextA(false);
        rule->setAlphaA(1.0);
        rule->setUpdateRectA(changed);
        return rule;
    }
    BlendMode blend = BlendMode::Normal;
    ToolMakeOptions madeWith;
    int starts = 0;

private:
    bool eraser_;
};

class TestHardPencil : public TestTool {
public:
    using TestTool::TestTool;
};
class TestLegacyPencil : public TestTool {
public:
    using TestTool::TestTool;
};
class TestSketchPencil : public TestTool {
public:
    using TestTool::TestTool;
};
class TestPointPencil : public TestTool {
public:
    using TestTool::TestTool;
};
class TestPencilEraser : public TestTool {
public:
    explicit TestPencilEraser(Drawing* d) : TestTool(d, true) {}
};
class TestPressureEraser : public TestPencilEraser {
public:
    using TestPencilEraser::TestPencilEraser;
};

template <class T>
void registerTestKind(ToolKind kind) {
    DrawingToolFactory::shared().registerKind(
        kind,
        [](Drawing& d, const ToolMakeOptions& o) {
            auto t = std::make_shared<T>(&d);
            t->madeWith = o;
            return t;
        },
        [](const base_pencil& t) { return dynamic_cast<const T*>(&t) != nullptr; });
}

inline void registerTestTools() {
    registerTestKind<TestHardPencil>(ToolKind::HardPencil);
    registerTestKind<TestLegacyPencil>(ToolKind::LegacyHardPencil);
    registerTestKind<TestSketchPencil>(ToolKind::SketchPencil);
    registerTestKind<TestPointPencil>(ToolKind::PointPencil);
    registerTestKind<TestPencilEraser>(ToolKind::PencilEraser);  // a pressure eraser is one too
    registerTestKind<TestPressureEraser>(ToolKind::PressureEraser);
}

inline DeviceProfile tinyDevice(bool forceTouch = false) {
    DeviceProfile p = DeviceProfile::tablet();
    p.name = "tiny";
    p.portraitPoints = {160, 240};
    p.scale = 2;
    p.forceTouchAvailable = forceTouch;
    return p;
}

class DrawingTest : public ServicesTest {
protected:
    static constexpr Size kPoints{160, 240};

    DrawingTest() {
        setCurrentDeviceProfile(tinyDevice());
        registerTestTools();
    }
    ~DrawingTest() override { DrawingToolFactory::shared().reset(); }

    std::unique_ptr<Drawing> makeDrawing() {
        auto d = std::make_unique<Drawing>(makeUuidString());
        d->setOutputFrameSize(kPoints);
        return d;
    }

    static PixelWord opaque(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return makePixel(255, r, g, b); }

    // Paints a view-space rect (points) straight into layer 0 as a pencil's compositing would
    // (identity canvas transform: one point is two pixels).
    static void paintLayer(Drawing& d, Rect viewRect, PixelWord colour) {
        BitmapContext* layer = d.primarycontext();
        for (int y = int(viewRect.origin.y * 2); y < int((viewRect.origin.y + viewRect.size.height) * 2); ++y)
            for (int x = int(viewRect.origin.x * 2); x < int((viewRect.origin.x + viewRect.size.width) * 2); ++x)
                layer->setPixel(x, y, colour);
    }

    // One stroke of `n` points from `start` to the right, 4 points apart, each marking a
    // 4 x 4 point square of the layer, then ended and finalised as the canvas does.
    static void drawStroke(Drawing& d, Point start, int n, PixelWord colour = makePixel(255, 0, 0, 0),
                           double toolRadius = 10) {
        QVXPoint sample;
        sample.location = start;
        d.strokeStart(sample, toolRadius, false);
        for (int i = 0; i < n; ++i) addPoint(d, {start.x + 4.0 * i, start.y}, colour, toolRadius);
        d.strokeEnd(sample);
        d.strokeFinalize(sample);
    }

    static SketchPointRef addPoint(Drawing& d, Point at, PixelWord colour, double toolRadius = 10) {
        auto p = SketchPoint::newSketchPointWithCGPoint(at, d.getCurrentStroke(), toolRadius);
        p->toolRadius = toolRadius;
        const Rect mark = makeRect(at.x - 2, at.y - 2, 4, 4);
        p->setChangedRec(mark);
        if (d.getCurrentStroke()) paintLayer(d, mark, colour);
        return d.stroke(p);
    }

    static std::vector<PixelWord> pixelsOf(const BitmapContext* b) {
        std::vector<PixelWord> out;
        if (!b) return out;
        out.reserve(std::size_t(b->width()) * b->height());
        for (int y = 0; y < b->height(); ++y)
            for (int x = 0; x < b->width(); ++x) out.push_back(b->pixel(x, y));
        return out;
    }

    static std::size_t livePoints(SpatialHash* h) { return h ? h->getPoints().size() : 0; }
    static SpatialHash* layerHash(Drawing& d) { return d.layer_manager()->getLayer(0)->sketch_hash.get(); }
};

}  // namespace qvx::test
