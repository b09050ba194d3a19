// The tool base on a real drawing: bitmap sizes from its layers, the drawing's current stroke,
// the hand-over of stroke end and finalisation, and the hard-pencil branch of the per-sample rule.

#include "ToolTestSupport.h"

#include "engine/model/Drawing.h"
#include "engine/model/DrawingToolFactory.h"
#include "engine/model/Stroke.h"
#include "engine/services/DeviceProfile.h"
#include "platform/foundation/Uuid.h"

#include <gtest/gtest.h>

namespace qvx {
namespace {

// Starts the drawing's stroke as the pencils do, then the base's.
class StrokingTool : public base_pencil {
public:
    using base_pencil::base_pencil;
    void strokeStart(const QVXPoint& p) override {
        if (Drawing* d = drawing()) d->strokeStart(p, getRadius(), soft());
        base_pencil::strokeStart(p);
    }
};

class ToolOnDrawing : public test::ServicesTest {
protected:
    ToolOnDrawing() {
        DeviceProfile tiny = DeviceProfile::tablet();
        tiny.name = "tiny";
        tiny.portraitPoints = {80, 60};
        tiny.scale = 2;
        setCurrentDeviceProfile(tiny);
        DrawingToolFactory::shared().reset();  // no product tools: the slots stay empty
        drawing = std::make_unique<Drawing>(makeUuidString());
        tool = std::make_shared<StrokingTool>(drawing.get());
    }

    std::unique_ptr<Drawing> drawing;
    std::shared_ptr<StrokingTool> tool;
};

TEST_F(ToolOnDrawing, BitmapsFollowTheDrawingsLayers) {
    EXPECT_EQ(tool->drawRect(), drawing->drawRect());
    ASSERT_TRUE(tool->wake());
    const Size layer = drawing->layer_manager()->getLayerSize();
    ASSERT_GT(layer.width, 0);
    for (int i = kBitmapA; i <= kBitmapD; ++i) {
        EXPECT_EQ(tool->strokecontext(i)->width(), int(layer.width));
        EXPECT_EQ(tool->strokecontext(i)->height(), int(layer.height));
    }
}

TEST_F(ToolOnDrawing, StrokeRunsThroughTheDrawing) {
    QVXPoint start = test::sampleAt(10, 10);
    tool->strokeStart(start);
    Stroke* current = drawing->getCurrentStroke();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(tool->currentStroke(), current);

    tool->stroke(test::sampleAt(40, 10));
    auto batch = tool->getReadQueue();
    ASSERT_TRUE(batch && !batch->empty());
    for (const auto& p : *batch) EXPECT_EQ(p->stroke, current);

    tool->strokeEnd(start);
    EXPECT_FALSE(drawing->isStroking());
    tool->strokeFinalize(start);
    EXPECT_EQ(drawing->getCurrentStroke(), nullptr);
}

TEST_F(ToolOnDrawing, CleanupWalksFromTheStrokesLastPointOneStepAtATime) {
    tool->strokeStart(test::sampleAt(0, 0));
    drawing->stroke(SketchPoint::newSketchPointWithCGPoint({5, 5}, drawing->getCurrentStroke(), 10));

    tool->cleanup_stroke({5, 40});  // 35 away: points at 15, 25 and 35
    auto line = tool->getReadQueue();
    ASSERT_TRUE(line);
    ASSERT_EQ(line->size(), 3u);
    for (std::size_t i = 0; i < line->size(); ++i) {
        EXPECT_NEAR((*line)[i]->CGPointValue.x, 5, 1e-5);
        EXPECT_NEAR((*line)[i]->CGPointValue.y, 15 + 10.0 * double(i), 1e-5);
    }

    tool->cleanup_stroke({5, 9});  // closer than a step: the midpoint
    auto mid = tool->getReadQueue();
    ASSERT_TRUE(mid);
    ASSERT_EQ(mid->size(), 1u);
    EXPECT_EQ((*mid)[0]->CGPointValue, (Point{5, 7}));
}

TEST_F(ToolOnDrawing, TheHardPencilStampsItsDialOnEverySample) {
    tool->setRotation(35);
    tool->archiveRotation();
    tool->archiveRadius();
    QVXPoint p;  // a finger without force reports
    p.rotation = -1;
    tool->HandleQVXPoint(p);
    EXPECT_EQ(p.rotation, -1);  // not the drawing's hard pencil: the sample is left alone

    drawing->setHardpencil(tool);
    tool->HandleQVXPoint(p);
    EXPECT_EQ(p.rotation, 35);
}

}  // namespace
}  // namespace qvx
