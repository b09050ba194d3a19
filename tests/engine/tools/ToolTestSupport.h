#pragma once
// A minimal tool for exercising the tool base without a product pencil: it records the batches
// it renders, marks one small rect of bitmap A per batch and answers a rule saying so. Its
// layer size is set by the test, so it needs no drawing.

#include "engine/services/ServicesFixture.h"
#include "engine/tools/base_pencil.h"
#include "platform/graphics/RectMath.h"

#include <cmath>
#include <vector>

namespace qvx::test {

class RecordingTool : public base_pencil {
public:
    explicit RecordingTool(Size layerSize = {32, 24}) : base_pencil(nullptr), layerSize_(layerSize) {}

    std::unique_ptr<RenderStructure> internalStroke(SketchBatch& batch) override {
        ++renderCalls;
        std::vector<Point> locations;
        for (const auto& p : batch) locations.push_back(p->CGPointValue);
        rendered.push_back(locations);
        flippedWhileRendering = strokecontextA() && strokecontextD() &&
                                strokecontextA()->currentTransform().d == -1 &&
                                strokecontextD()->currentTransform().d == -1;
        if (retireFirstPoint && !batch.empty()) retireSketchPoint(batch.front());
        if (keepSecondPoint && batch.size() > 1) kept = batch[1];
        if (answerNoRule) return nullptr;
        auto rule = GetRenderRule();
        rule->setRenderContextA(true);
        rule->setAlphaA(0.5);
        // The batch number as the rect's x, so the order of the rules shows.
        rule->setUpdateRectA(makeRect(double(renderCalls), 0, 2, 2));
        return rule;
    }

    void setLayerSize(Size size) { layerSize_ = size; }
    void setSketchRenderState(int state) { _sketchRenderState = state; }
    void setCollideScore(double score) { _collideScore = score; }

    int renderCalls = 0;
    std::vector<std::vector<Point>> rendered;
    bool flippedWhileRendering = false;
    bool retireFirstPoint = false;
    bool answerNoRule = false;
    bool keepSecondPoint = false;  // holds on to a point as a point index would
    SketchPointRef kept;

protected:
    Size drawingLayerSize() const override { return layerSize_; }

private:
    Size layerSize_;
};

// A sample at (x, y) that counts as moving (unscaled force below the press-in-place threshold).
inline QVXPoint sampleAt(double x, double y, double forceUnscaled = 0.0) {
    QVXPoint p;
    p.location = {x, y};
    p.forceUnscaled = forceUnscaled;
    return p;
}

}  // namespace qvx::test
