// The tool base's resampler: samples in, evenly spaced sketch points out, one batch per sample.

#include "ToolTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace qvx {
namespace {

using test::RecordingTool;
using test::sampleAt;

class Resampling : public test::ServicesTest {
protected:
    // Every queued batch's x coordinates, oldest batch first; the queue is left empty.
    std::vector<std::vector<double>> drainXs() {
        std::vector<std::vector<double>> out;
        while (auto batch = tool.getReadQueue()) {
            std::vector<double> xs;
            for (const auto& p : *batch) xs.push_back(p->CGPointValue.x);
            out.push_back(xs);
        }
        return out;
    }

    RecordingTool tool;
};

void expectNear(const std::vector<double>& actual, const std::vector<double>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Within single-precision rounding of the segment fraction.
        EXPECT_NEAR(actual[i], expected[i], 1e-3) << "point " << i;
    }
}

TEST_F(Resampling, SpacesPointsOneStepApartAcrossSamples) {
    tool.strokeStart(sampleAt(0, 0));
    tool.stroke(sampleAt(100, 0));
    tool.stroke(sampleAt(200, 0));
    const auto batches = drainXs();
    ASSERT_EQ(batches.size(), 2u);
    // The 2 % grid of each segment decides where a step is first reached: 22 follows 10
    // because 20 lies a hair under one step from 10 in single precision.
    expectNear(batches[0], {10, 22, 32, 42, 52, 64, 76, 88, 100});
    expectNear(batches[1], {110, 122, 132, 142, 152, 164, 176, 188, 200});
}

TEST_F(Resampling, PointsCarryTheSampleAndTheTool) {
    tool.setRadius(30);
    tool.setRotation(40);
    tool.strokeStart(sampleAt(0, 0));
    QVXPoint p = sampleAt(0, 30);
    p.fatScore = 0.25;
    p.skinnyScore = 0.5;
    p.predicted = true;
    p.radius = 12;
    p.rotation = 13;
    p.touchType = 2;
    p.pathMajorRadius = 7;
    p.azimuthAngle = 1.5;
    p.azimuthVector = {0, 1};
    p.velocity = 3;
    tool.stroke(p);
    tool.stroke(sampleAt(0, 50));
    auto first = tool.getReadQueue();
    auto second = tool.getReadQueue();
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->size(), 2u);  // at 10.2 and 20.4 on the 2 % grid of a 30-point segment
    for (std::size_t i = 0; i < first->size(); ++i) {
        const SketchPoint& sp = *(*first)[i];
        EXPECT_EQ(sp.strokeindex, i);
        EXPECT_EQ(sp.pointType, kSketchPointTypeSketch);
        EXPECT_EQ(sp.fatScore, 0.25);
        EXPECT_EQ(sp.skinnyScore, 0.5);
        EXPECT_TRUE(sp.predicted);
        EXPECT_EQ(sp.rotationalValue, 40);
        EXPECT_EQ(sp.toolRadius, 30);
        EXPECT_EQ(sp.calculatedRadius, 12);
        EXPECT_EQ(sp.calculatedRotation, 13);
        EXPECT_EQ(sp.touchType, 2);
        EXPECT_EQ(sp.pathMajorRadius, 7);
        EXPECT_EQ(sp.azimuth, 1.5);
        EXPECT_EQ(sp.azimuthVector, (Point{0, 1}));
        EXPECT_EQ(sp.speed, 3);
        // The vector runs from the segment's start to the point.
        EXPECT_EQ(sp.vector, sp.CGPointValue);
    }
    // The index keeps counting across batches; the vector starts at the previous sample.
    ASSERT_FALSE(second->empty());
    EXPECT_EQ(second->front()->strokeindex, 2u);
    EXPECT_NEAR(second->front()->vector.y, second->front()->CGPointValue.y - 30, 1e-9);
    EXPECT_EQ(tool.indexCounter(), 2u + second->size());
}

TEST_F(Resampling, RepeatedSampleAfterMovingQueuesNothing) {
    tool.strokeStart(sampleAt(0, 0));
    tool.stroke(sampleAt(100, 0));
    drainXs();
    tool.stroke(sampleAt(100, 0));
    EXPECT_FALSE(tool.needsStrokePurge());
    // Short moves gather until a step is covered.
    tool.stroke(sampleAt(104, 0));
    EXPECT_FALSE(tool.needsStrokePurge());
    tool.stroke(sampleAt(111, 0));
    expectNear(drainXs().at(0), {110.02});
}

TEST_F(Resampling, PressInPlaceGivesOnePointPerSampleRepeatsIncluded) {
    const double force = 0.5;  // unscaled force at or above 0.2, within 4 points of the start
    tool.strokeStart(sampleAt(50, 50, force));
    tool.stroke(sampleAt(50, 50, force));
    tool.stroke(sampleAt(51, 50, force));
    tool.stroke(sampleAt(51, 50, force));
    tool.stroke(sampleAt(53, 50, force));
    // One point per sample, 2 % of the way from the previous sample (the sample itself for a
    // repeat).
    const auto batches = drainXs();
    ASSERT_EQ(batches.size(), 4u);
    expectNear(batches[0], {50});
    expectNear(batches[1], {50.02});
    expectNear(batches[2], {51});
    expectNear(batches[3], {51.04});
}

TEST_F(Resampling, LightTouchNearTheStartStillMoves) {
    // Below the press-in-place force, staying close to the start is an ordinary stroke: no
    // point until a step is covered.
    tool.strokeStart(sampleAt(50, 50, 0.1));
    tool.stroke(sampleAt(52, 50, 0.1));
    EXPECT_FALSE(tool.needsStrokePurge());
}

TEST_F(Resampling, StepLengthZeroIsUsedAsOne) {
    tool.setStepLength(0);
    tool.strokeStart(sampleAt(0, 0));
    tool.stroke(sampleAt(10, 0));
    const auto xs = drainXs().at(0);
    // Candidates lie 0.2 apart; with a step of 1 about every fifth is taken.
    ASSERT_GE(xs.size(), 8u);
    ASSERT_LE(xs.size(), 10u);
    double last = 0;
    for (double x : xs) {
        EXPECT_GE(float(x - last), 1.0f - 1e-5f);
        last = x;
    }
}

TEST_F(Resampling, StrokeStartResetsTheRingAndCountsFromZero) {
    tool.strokeStart(sampleAt(0, 0));
    EXPECT_TRUE(tool.stroking());
    EXPECT_FALSE(tool.bufferPrimed());
    tool.stroke(sampleAt(20, 0));
    EXPECT_TRUE(tool.bufferPrimed());
    EXPECT_GT(tool.indexCounter(), 0u);
    tool.strokeStart(sampleAt(5, 5));
    EXPECT_FALSE(tool.bufferPrimed());
    EXPECT_EQ(tool.indexCounter(), 0u);
    EXPECT_EQ(tool.prevPoint(), (Point{5, 5}));
    EXPECT_EQ(tool.lastBezierPoint(), (Point{5, 5}));
}

}  // namespace
}  // namespace qvx
