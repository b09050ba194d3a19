// The stroke filter: finger scores on the touch range, crossing reports, the stroke's end,
// the light-stroke count and the choice of the next hint.

#include "screen/input/InputFixture.h"
#include "screen/input/QVXDrawingIntentionManager.h"

#include "engine/services/GeometryHelpers.h"
#include "engine/services/NotificationNames.h"
#include "engine/services/QVXMessage.h"
#include "engine/services/QuorvixActions.h"
#include "engine/services/QuorvixStateManager.h"
#include "engine/services/SettingsKeys.h"
#include "engine/services/UtilClass.h"
#include "engine/tools/base_pencil.h"
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qvx::test {
namespace {

using namespace hint_actions;

QVXPoint finger(double radius, double force = 0.5, bool supportsForce = false) {
    QVXPoint p;
    p.touchType = 0;
    p.pathMajorRadius = radius;
    p.force = force;
    p.supportsForce = supportsForce;
    return p;
}

QVXPoint stylus(double force) {
    QVXPoint p;
    p.touchType = 2;
    p.pathMajorRadius = 2;
    p.force = force;
    p.supportsForce = true;
    return p;
}

class StrokeFilterTest : public ServicesTest {
protected:
    StrokeFilterTest() : filter_([this] { return now_; }) {
        filter_.setDrawingDelegate(&log_);
        filter_.setDrawingContextDelegate(&context_);
        QuorvixStateManager::globalState().setZoomLevel(1.0);
    }

    // A finger stroke with these radii: the first starts it, the rest are its samples.
    void fingerStroke(const std::vector<double>& radii, bool end = true) {
        filter_.StrokeStart(finger(radii.front()));
        for (std::size_t i = 1; i < radii.size(); ++i) filter_.Stroke(finger(radii[i]));
        if (end) filter_.StrokeEnd(finger(radii.back()));
    }
    std::vector<double> scaled() const {
        std::vector<double> out;
        for (const auto& c : log_.of("scaled")) out.push_back(c.scale);
        return out;
    }
    int nextHint() {
        auto h = filter_.getHintMessage(0);
        return h ? h->action() : 0;
    }

    double now_ = 0;
    QVXDrawingIntentionManager filter_;
    RecordingDelegate log_;
    FakeContext context_;
};

TEST_F(StrokeFilterTest, FatAndSkinnyScoresOnTheTouchRange) {
    // Range 10..30 and a stroke that reached 30: the reference radius is 20.
    filter_.setMinTouchRadius(10);
    filter_.setMaxTouchRadius(30);
    filter_.StrokeStart(finger(30));
    EXPECT_DOUBLE_EQ(filter_.averageRadiusForSmudge(), 20);
    filter_.Stroke(finger(18));
    QVXPoint p = finger(18);
    EXPECT_DOUBLE_EQ(filter_.fatfingering(p), 0.5);  // logistic(18 / 20; 1, 0.9, 10)
    EXPECT_DOUBLE_EQ(filter_.skinnyScore(0.5), 0.5);
    filter_.Stroke(finger(30));
    EXPECT_GT(filter_.fatfingering(p), 0.99);
    // Pressure active (the default scaling is above 0): a force of 0.6 leaves 0.4 of it.
    const double raw = filter_.fatfingering(p);
    EXPECT_DOUBLE_EQ(filter_.fatfingering(finger(30, 0.6, true)), raw * (1 - 0.6));

    // A range of exactly 15 points is not usable: both scores 0.
    filter_.setMinTouchRadius(10);
    filter_.setMaxTouchRadius(25);
    EXPECT_FALSE(filter_.canCalcFatSkinny());
    EXPECT_EQ(filter_.fatfingering(p), 0);
    EXPECT_EQ(filter_.skinnyScore(0.3), 0);
}

TEST_F(StrokeFilterTest, FirstStrokeEverScoresNothingAndTheFirstMoveUsesTheStartRadius) {
    filter_.StrokeStart(finger(20));
    EXPECT_EQ(filter_.minTouchRadius(), 20);
    EXPECT_EQ(filter_.maxTouchRadius(), 20);
    filter_.Stroke(finger(21));
    filter_.StrokeEnd(finger(21));
    for (const auto& c : log_.calls) {
        EXPECT_EQ(c.p.fatScore, 0);
        EXPECT_EQ(c.p.skinnyScore, 0);
    }

    // Range 10..30 known: the first moved sample is scored with the start radius (12, thin)
    // although it is itself broad.
    log_.calls.clear();
    filter_.setMinTouchRadius(10);
    filter_.setMaxTouchRadius(30);
    filter_.StrokeStart(finger(12));
    filter_.Stroke(finger(40));
    const double A = (10 + (12 + 30) / 2.0) / 2;
    EXPECT_DOUBLE_EQ(log_.of("stroke")[0].p.fatScore, logisticCurve(12 / A, 1.0, 0.9, 10.0));
    EXPECT_LT(log_.of("stroke")[0].p.fatScore, 0.5);
    EXPECT_EQ(filter_.maxTouchRadius(), 40);  // widened after scoring
}

TEST_F(StrokeFilterTest, CrossingsAreReportedOncePerCrossing) {
    filter_.setMinTouchRadius(10);
    filter_.setMaxTouchRadius(30);
    // Thin, fat, thin, fat: each sample is scored with the previous sample's radius.
    fingerStroke({10, 10, 30, 30, 10, 10, 30, 30, 30});
    EXPECT_EQ(scaled(), (std::vector<double>{1.0, -1.0, 1.0}));

    // Starting fat: only the first fall is reported.
    log_.calls.clear();
    fingerStroke({30, 10, 10, 30, 30, 10, 10});
    EXPECT_TRUE(filter_.startFat());
    EXPECT_EQ(scaled(), (std::vector<double>{-1.0}));

    // An unacknowledged report is repeated with the next sample.
    log_.calls.clear();
    log_.answerScaled = false;
    fingerStroke({10, 10, 30, 30, 30});
    EXPECT_EQ(scaled(), (std::vector<double>{1.0, 1.0}));
}

TEST_F(StrokeFilterTest, StylusSamplesPassUnchangedAndTheEndIsHandledOnce) {
    filter_.StrokeStart(stylus(0.4));
    filter_.Stroke(stylus(0.5));
    EXPECT_EQ(filter_.askpoints().size(), 2u);
    filter_.setMinTouchRadius(11);
    filter_.setMaxTouchRadius(33);
    filter_.StrokeEnd(stylus(0.5));
    filter_.StrokeEnd(stylus(0.5));
    EXPECT_EQ(log_.ops(), "start stroke end");
    EXPECT_EQ(log_.calls[0].p.fatScore, 0);
    EXPECT_TRUE(filter_.askpoints().empty());
    EXPECT_DOUBLE_EQ(UtilClass::getDefaultFloat(settings::kMinTouchRadius), 11);
    EXPECT_DOUBLE_EQ(UtilClass::getDefaultFloat(settings::kMaxTouchRadius), 33);
    // Taps pass through; a cancel goes nowhere.
    filter_.Tapped(finger(20));
    filter_.StrokeCanceled();
    EXPECT_EQ(log_.ops(), "start stroke end tap");
}

TEST_F(StrokeFilterTest, LightStrokesAreCounted) {
    auto lightStroke = [&](double force) {
        filter_.StrokeStart(stylus(force));
        filter_.Stroke(stylus(force));
        filter_.StrokeEnd(stylus(force));
    };
    lightStroke(0.05);  // the first stroke only sets the previous mean
    EXPECT_EQ(QuorvixActions::getActionCount(QuorvixAction_StrokedLight), 0);
    lightStroke(0.05);
    EXPECT_EQ(QuorvixActions::getActionCount(QuorvixAction_StrokedLight), 1);
    context_.eraser = true;
    lightStroke(0.05);
    EXPECT_EQ(QuorvixActions::getActionCount(QuorvixAction_StrokedLight), 1);
    context_.eraser = false;
    lightStroke(0.5);
    EXPECT_EQ(QuorvixActions::getActionCount(QuorvixAction_StrokedLight), 1);
    EXPECT_DOUBLE_EQ(filter_.lastAveragePressure(), 0.5);

    // A hard stroke abandoned without an end does not weigh in the next stroke's mean.
    filter_.StrokeStart(stylus(0.9));
    for (int i = 0; i < 20; ++i) filter_.Stroke(stylus(0.9));
    filter_.StrokeCanceled();
    lightStroke(0.05);
    EXPECT_EQ(QuorvixActions::getActionCount(QuorvixAction_StrokedLight), 2);
}

class HintTest : public StrokeFilterTest {
protected:
    HintTest() : pencil_(nullptr) {
        UtilClass::setFocusCircleEnabled(true);
        pencil_.setRadius(40);
        context_.tool = &pencil_;
        QuorvixStateManager::globalState().setState(QVXState_DrawingWaiting);
    }
    base_pencil pencil_;
};

TEST_F(HintTest, NoHintWithinTwentySecondsOfCreationOrOfTheLastHint) {
    now_ = 19.9;
    EXPECT_EQ(nextHint(), 0);
    now_ = 20;
    EXPECT_EQ(nextHint(), ProgramAction_QuorvixFocusOutPencil);
    now_ = 39.9;
    EXPECT_EQ(nextHint(), 0);
    now_ = 40;
    EXPECT_NE(nextHint(), 0);
}

TEST_F(HintTest, PencilHintsAlternateBecauseOnlyOneHintIsRemembered) {
    std::vector<int> got;
    for (int i = 1; i <= 4; ++i) {
        now_ = 20.0 * i;
        got.push_back(nextHint());
    }
    EXPECT_EQ(got, (std::vector<int>{28, 6, 28, 6}));
    QuorvixActions::incrementAction(ProgramAction_QuorvixFocusOutPencil);
    now_ = 100;
    EXPECT_EQ(nextHint(), ProgramAction_QuorvixFocusInPencil);  // 28 done, 6 was last

    // A pencil of radius 90 or more never gets the focus-out hint.
    QuorvixActions::forgetForTesting();
    pencil_.setRadius(90);
    filter_.setLastHint(0);
    now_ = 200;
    EXPECT_EQ(nextHint(), ProgramAction_DialPencil);
}

TEST_F(HintTest, WhileTransformingTheRowIsUsedUpButNothingShows) {
    now_ = 20;
    QuorvixStateManager::globalState().setState(QVXState_Transforming);
    EXPECT_EQ(nextHint(), 0);
    EXPECT_EQ(filter_.lastHint(), ProgramAction_QuorvixFocusOutPencil);
    EXPECT_DOUBLE_EQ(filter_.lastHintTime(), 0);  // the clock of hints did not move
    QuorvixStateManager::globalState().setState(QVXState_DrawingWaiting);
    EXPECT_EQ(nextHint(), ProgramAction_DialPencil);  // row 1 passed over
}

TEST_F(HintTest, SmartEraserEndsTheWalkAtTheOpacityRowThenShowsTheTouchAreaHint) {
    context_.eraser = true;
    context_.smart = true;
    now_ = 20;
    EXPECT_EQ(nextHint(), 0);  // rows 6, 7 do not hold; row 8 holds and yields nothing
    EXPECT_EQ(filter_.lastHint(), ProgramAction_DialEraser);
    EXPECT_EQ(nextHint(), QuorvixAction_EraserMadeBiggerViaTouchRadius);  // row 8 passed over
    now_ = 40;
    EXPECT_EQ(nextHint(), 0);  // row 8 holds again
    EXPECT_EQ(filter_.lastHint(), ProgramAction_DialEraser);

    // Not smart, focus circle on: the eraser size hints, smudging or not.
    context_.smart = false;
    filter_.setLastHint(0);
    now_ = 60;
    EXPECT_EQ(nextHint(), ProgramAction_EraserMadeSmaller);
    context_.smudge = true;
    filter_.setLastHint(0);
    now_ = 80;
    EXPECT_EQ(nextHint(), ProgramAction_SmudgeMadeSmaller);
}

TEST_F(HintTest, ZoomingOffersTransformModeOnlyAtZoomLevelOne) {
    now_ = 20;
    QuorvixStateManager::globalState().setState(QVXState_ZoomingAvailable);
    QuorvixStateManager::globalState().setZoomLevel(0.5);
    EXPECT_EQ(nextHint(), 0);
    QuorvixStateManager::globalState().setZoomLevel(1.0);
    auto h = filter_.getHintMessage(0);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->action(), QuorvixAction_EnterTransformMode);
    EXPECT_EQ(h->message(), "Zooming to 50% engages Transform Mode");
    EXPECT_DOUBLE_EQ(filter_.lastHintTime(), 0);
    EXPECT_EQ(nextHint(), 0);  // not twice in a row
}

TEST_F(HintTest, SwitchedOffOrDrawingUnderTheBanner) {
    now_ = 20;
    UserDefaults::standard().setBool(std::string(settings::kShowHints.key), false);
    EXPECT_EQ(nextHint(), 0);
    UserDefaults::standard().setBool(std::string(settings::kShowHints.key), true);
    UtilClass::setNSValue(makeRect(0, 100, 768, 60), settings::kHintFrame.key);
    QVXPoint p = stylus(0.5);
    p.location = {300, 190};  // 30 points below the frame: inside the 40-point margin
    filter_.StrokeStart(p);
    EXPECT_TRUE(filter_.drawingInHintSpace());
    EXPECT_EQ(nextHint(), 0);
    p.location = {300, 250};
    filter_.StrokeStart(p);
    EXPECT_EQ(nextHint(), ProgramAction_QuorvixFocusOutPencil);
}

TEST_F(HintTest, RequestedHintsReachTheBannerWhileTheirStateHolds) {
    QVXMessage::setHintProvider(&filter_);
    std::vector<int> shown;
    ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        notifications::kDisplayActionHintMessage, [&](const Notification& n) {
            if (auto* h = std::any_cast<std::shared_ptr<QuorvixActionHintMessage>>(&n.object))
                shown.push_back((*h)->action());
        });
    now_ = 20;
    QVXMessage::RequestAHintMessage(QVXState_DrawingWaiting);
    RunLoop::main().advanceBy(0.6);
    EXPECT_EQ(shown, (std::vector<int>{ProgramAction_QuorvixFocusOutPencil}));

    // The state changed before the hint arrived: dropped.
    now_ = 40;
    QVXMessage::RequestAHintMessage(QVXState_DrawingWaiting);
    QuorvixStateManager::globalState().setState(QVXState_ZoomingAvailable);
    RunLoop::main().advanceBy(0.6);
    EXPECT_EQ(shown.size(), 1u);
    QVXMessage::setHintProvider(nullptr);
}

TEST(StrokeFilterGlobal, TheProcessManagerIsTheHubsHintProvider) {
    QVXDrawingIntentionManager& m = QVXDrawingIntentionManager::globalManager();
    EXPECT_EQ(QVXMessage::hintProvider(), &m);
    EXPECT_EQ(&QVXDrawingIntentionManager::globalManager(), &m);
}

}  // namespace
}  // namespace qvx::test
