// The hard pencil's crossfade into soft shading and back, the rules that follow it, the shade
// score, and the shading hint.

#include "hard_pencil_fixture.h"

#include "engine/services/NotificationNames.h"
#include "engine/services/QuorvixActionHintMessage.h"
#include "engine/services/QuorvixActions.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <string>

namespace qvx {
namespace {

class ShadingRules : public test::ServicesTest {
protected:
    ShadingRules() : pencil(nullptr) {
        pencil.setRandomSeed(3);
        pencil.setSupportSoftShadingGesture(true);
        pencil.setCrossfade(hard_pencil::kStateHard, 1.0, 0.0);
    }
    int state() const { return pencil.sketchRenderState(); }

    hard_pencil pencil;
};

TEST_F(ShadingRules, FadesIntoShadingIn28StepsAndBackIn28) {
    for (int i = 1; i <= 27; ++i) {
        pencil.calcAlphaStruct(0.8, nullptr);
        ASSERT_EQ(state(), hard_pencil::kStateFadingIn) << "evaluation " << i;
    }
    const auto in = pencil.calcAlphaStruct(0.8, nullptr);
    EXPECT_EQ(state(), hard_pencil::kStateShading);
    EXPECT_EQ(in.second, 0.7);
    EXPECT_NEAR(in.first, 0.3, 1e-12);
    EXPECT_TRUE(pencil.isShading());

    // Shading holds while the score stays high, or while the touch stays broad.
    pencil.calcAlphaStruct(0.9, nullptr);
    EXPECT_EQ(state(), hard_pencil::kStateShading);

    // A fading-back period runs on whatever the score does, down to hard.
    SketchPoint thin;
    thin.fatScore = 0.1;
    pencil.calcAlphaStruct(0.05, &thin);  // fresh switch-back average: 0.05 < 0.075
    EXPECT_EQ(state(), hard_pencil::kStateFadingBack);
    for (int i = 2; i <= 27; ++i) pencil.calcAlphaStruct(0.9, nullptr);
    EXPECT_EQ(state(), hard_pencil::kStateFadingBack);
    EXPECT_FALSE(pencil.isShading());
    const auto back = pencil.calcAlphaStruct(0.9, nullptr);
    EXPECT_EQ(state(), hard_pencil::kStateHard);
    EXPECT_EQ(back.second, 0.0);
    EXPECT_NEAR(back.first, 1.0, 1e-12);
}

TEST_F(ShadingRules, SwitchingBackWaitsForTheMeanOfTheLastSixScores) {
    pencil.setCrossfade(hard_pencil::kStateShading, 0.0, 1.0);
    SketchPoint thin;
    thin.fatScore = 0.5;
    for (int i = 0; i < 6; ++i) pencil.calcAlphaStruct(0.5, &thin);  // mean 0.5: stays
    ASSERT_EQ(state(), hard_pencil::kStateShading);
    for (int k = 1; k <= 5; ++k) {
        pencil.calcAlphaStruct(0.05, &thin);
        ASSERT_EQ(state(), hard_pencil::kStateShading) << "after " << k << " low scores";
    }
    pencil.calcAlphaStruct(0.05, &thin);  // six low scores: mean 0.05
    EXPECT_EQ(state(), hard_pencil::kStateFadingBack);
}

TEST_F(ShadingRules, NeverSwitchesBackOnNothingOrWithABroadTouch) {
    pencil.setCrossfade(hard_pencil::kStateShading, 0.0, 1.0);
    SketchPoint none;  // score and fat score both under 0.01: not even averaged
    SketchPoint broad;
    broad.fatScore = 0.8;
    for (int i = 0; i < 50; ++i) pencil.calcAlphaStruct(0.005, &none);
    for (int i = 0; i < 50; ++i) pencil.calcAlphaStruct(0.0, &broad);
    EXPECT_EQ(state(), hard_pencil::kStateShading);

    // The broad touch's zeros were averaged; the nothing-scores were not, so one thin touch
    // at 0.05 now sees a mean of (5 x 0 + 0.05) / 6.
    SketchPoint thin;
    thin.fatScore = 0.2;
    pencil.calcAlphaStruct(0.05, &thin);
    EXPECT_EQ(state(), hard_pencil::kStateFadingBack);
}

TEST_F(ShadingRules, WithoutSoftShadingTheCrossfadeNeverMoves) {
    pencil.setSupportSoftShadingGesture(false);
    for (int i = 0; i < 60; ++i) {
        const auto ps = pencil.calcAlphaStruct(1.0, nullptr);
        ASSERT_EQ(ps.first, 1.0);
        ASSERT_EQ(ps.second, 0.0);
    }
    EXPECT_EQ(state(), hard_pencil::kStateHard);
    EXPECT_FALSE(pencil.isShading());
}

TEST_F(ShadingRules, EnteringTheFadeRaisesTheRadiusToTheMinimumSoftRadius) {
    struct Case {
        double smudge;
        double radius;
    };
    for (Case c : {Case{0.9, 9.0}, Case{0.5, 8.0}, Case{3.0, 30.0}}) {
        hard_pencil p(nullptr);
        p.setSupportSoftShadingGesture(true);
        p.setCrossfade(hard_pencil::kStateHard, 1.0, 0.0);
        p.setRadius(8);
        p.setRadius(8);
        p.setSmudgeValue(c.smudge);
        p.calcAlphaStruct(0.75, nullptr);
        EXPECT_EQ(p.getRadius(), c.radius) << "smudge " << c.smudge;
    }
}

TEST_F(ShadingRules, StepLengthIsSoftWhileShadingAndEveryQueryIsAStep) {
    EXPECT_NEAR(pencil.getStepLength(), 1.92, 0.01);  // radius 8
    pencil.setRadius(25);
    pencil.setRadius(25);
    EXPECT_NEAR(pencil.getStepLength(), 3.38, 0.01);

    pencil.setShadeScore(0.8);
    EXPECT_EQ(pencil.getStepLength(), 6.0);  // enters the fade
    EXPECT_EQ(pencil.getStepLength(), 6.0);
    EXPECT_NEAR(pencil.secondaryAlpha(), 0.05, 1e-12);  // two queries, two steps
}

TEST_F(ShadingRules, TouchRotationCrossfadesTheHardAndSoftRules) {
    QVXPoint p;
    p.hardPencil = true;
    p.force = 0.15;  // a finger at the logistic's midpoint: f = 0.5
    const double v = 60;
    EXPECT_DOUBLE_EQ(pencil.calcTouchRotation(v, p), 30.0);  // hard: min(f v, v)

    pencil.setCrossfade(hard_pencil::kStateShading, 0.0, 1.0);
    // Shading: the finger curve flattens (x0 0.025, k 1), so f is just over 0.5.
    const double f = pencil.scaleForceDrawing(p);
    EXPECT_DOUBLE_EQ(pencil.calcTouchRotation(v, p), std::max(v - 100 * f, 4.0));
}

TEST_F(ShadingRules, TheHintShowsOnceForABroadShadingTouch) {
    int broadcasts = 0;
    int requests = 0;
    std::string text;
    ObserverToken b = NotificationCenter::defaultCenter().addObserver(
        notifications::kBroadcastActionHintMessage, [&](const Notification&) { ++broadcasts; });
    ObserverToken r = NotificationCenter::defaultCenter().addObserver(
        notifications::kRequestActionHintMessage, [&](const Notification& n) {
            ++requests;
            if (auto hint = std::any_cast<std::shared_ptr<QuorvixActionHintMessage>>(&n.object)) {
                text = (*hint)->message();
            }
        });

    pencil.setRadius(80);
    pencil.setRadius(80);
    pencil.setCrossfade(hard_pencil::kStateShading, 0.0, 1.0);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(pencil.isShading());
    EXPECT_EQ(QuorvixActions::getActionCount(hard_pencil::kActionSoftShading), 0);

    pencil.setRadius(81);
    pencil.setRadius(81);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(pencil.isShading());
    RunLoop::main().advanceBy(1.0);
    EXPECT_EQ(QuorvixActions::getActionCount(hard_pencil::kActionSoftShading), 1);
    EXPECT_EQ(broadcasts, 1);
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(text, "New gesture discovered!\nIncreasing finger surface area can cause a switch to "
                    "softer smudge behavior");

    // A new shading period counts again, but the hint is not asked for a second time.
    pencil.setCrossfade(hard_pencil::kStateHard, 1.0, 0.0);
    EXPECT_FALSE(pencil.isShading());
    pencil.setCrossfade(hard_pencil::kStateShading, 0.0, 1.0);
    EXPECT_TRUE(pencil.isShading());
    RunLoop::main().advanceBy(1.0);
    EXPECT_EQ(QuorvixActions::getActionCount(hard_pencil::kActionSoftShading), 2);
    EXPECT_EQ(broadcasts, 2);
    EXPECT_EQ(requests, 1);
}

TEST_F(ShadingRules, ABroadFingerStartsShadingAndAShadingStrokeLowersTheNextThreshold) {
    auto start = [](hard_pencil& p, double fat, std::int64_t type) {
        QVXPoint s;
        s.fatScore = fat;
        s.touchType = type;
        p.strokeStart(s);
        return p.sketchRenderState();
    };
    EXPECT_EQ(start(pencil, 0.6, base_pencil::kTouchTypeFinger), hard_pencil::kStateHard);
    EXPECT_EQ(start(pencil, 0.8, base_pencil::kTouchTypeStylus), hard_pencil::kStateHard);
    EXPECT_EQ(start(pencil, 0.8, base_pencil::kTouchTypeFinger), hard_pencil::kStateShading);
    EXPECT_EQ(pencil.primaryAlpha(), 0.0);
    EXPECT_EQ(pencil.secondaryAlpha(), 1.0);

    QVXPoint end;
    pencil.strokeEnd(end);
    ASSERT_TRUE(pencil.wasShading());
    EXPECT_EQ(start(pencil, 0.6, base_pencil::kTouchTypeFinger), hard_pencil::kStateShading);

    store().setBool("fat_soft_shade", false);
    EXPECT_EQ(start(pencil, 0.9, base_pencil::kTouchTypeFinger), hard_pencil::kStateHard);
}

// ------------------------------------------------------------------------- on a drawing

using test::HardPencilWorld;

TEST_F(HardPencilWorld, ShadeScoreWeighsTheFillPointsUnderTheTouch) {
    ASSERT_TRUE(pencil);
    setRadius(50);
    SketchPoint touch;
    touch.CGPointValue = {100, 100};

    // Each answer is min(mean x f, 1), the mean over the last five values of
    // (R / 100) x density, density = min(fill points found / r0, 1), or 1 where none are found.
    touch.fatScore = 0;  // a touch without a fat or skinny score on empty ground: f = 0.5
    EXPECT_NEAR(pencil->getShadeScore(touch, 20), 0.5 * 0.5, 1e-6);
    touch.fatScore = 0.9;
    EXPECT_NEAR(pencil->getShadeScore(touch, 20), 0.5 * 0.9, 1e-6);
    EXPECT_EQ(pencil->lastFillCount(), 0u);

    drawing->hash()->newMaybeAddFillPoint({98, 100}, 0);
    drawing->hash()->newMaybeAddFillPoint({110, 104}, 0);
    EXPECT_NEAR(pencil->getShadeScore(touch, 20), (0.5 + 0.5 + 0.05) / 3 * 0.9, 1e-6);
    EXPECT_EQ(pencil->lastFillCount(), 2u);
    // With no touch size the search radius is 25.
    EXPECT_NEAR(pencil->getShadeScore(touch, 0), (0.5 + 0.5 + 0.05 + 0.04) / 4 * 0.9, 1e-6);
}

TEST_F(HardPencilWorld, AShadingStrokeStoresEachPointOnceAndMarksBitmapD) {
    ASSERT_TRUE(pencil);
    setRadius(30);
    pencil->setRotation(60);
    // A broad finger (fat score 0.9) starts the stroke in shading.
    strokeThrough(test::pencilLine({40, 100}, {160, 100}, 40, 0, 12, 0.9));

    Stroke* last = drawing->getLastStroke();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->count(), pencil->pointCount());
    bool sawD = false;
    for (const auto& r : rules) {
        if (!r.renderD) continue;
        sawD = true;
        EXPECT_FALSE(r.rectD.isNull());
        EXPECT_EQ(r.alphaA, 0.0);  // the hard marks are faded out
    }
    EXPECT_TRUE(sawD);
    for (const SketchPointRef& p : last->points()) EXPECT_EQ(p->pointType, kSketchPointTypeFill);
    EXPECT_GT(maxAlphaIn(60, 95, 140, 106), 0);
}

}  // namespace
}  // namespace qvx
