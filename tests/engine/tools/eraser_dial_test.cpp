// The eraser's dial, opacity tables, radius from touch size, the switch into smudging through
// the focus circle's preview call, and the pressure eraser's force-derived opacity.

#include "eraser_fixture.h"

#include "engine/services/GeometryHelpers.h"
#include "engine/services/NotificationNames.h"
#include "engine/services/QuorvixActions.h"
#include "engine/services/UtilClassSettings.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

#include <cmath>

namespace qvx {
namespace {

using test::EraserWorld;

// Calls the eraser's setters, sample handler and stroke start directly and reads back dial, radius
// and opacity, with no frame composited. The dial is cut into five steps, and the step picks the
// opacity that getAlpha returns and that strokeStart leaves in the plain eraser's master_alpha.
// The preview form of getAlpha also switches smudging on and off, so the order of setRotation and
// getAlpha matters. A finger's samples set the radius unless the override is on, while the
// pressure eraser derives its opacity from a stylus's force.
TEST_F(EraserWorld, DialStepsAndOpacityTables) {
    struct Case {
        double dial;
        int step;
        double preview, stroke, tap;
    };
    // The rows sit on both sides of each step's edge: 19.9 is still step 0 and 20 is already step
    // 1. Steps are 20 wide, and 100, which plain division would make step 5, stays in step 4.
    const Case cases[] = {
        {0, 0, 1.0, 1.0, 1.0},     {19.9, 0, 1.0, 1.0, 1.0},  {20, 1, 0.65, 0.25, 0.75},
        {39.9, 1, 0.65, 0.25, 0.75}, {40, 2, 0.5, 0.05, 0.5},  {59.9, 2, 0.5, 0.05, 0.5},
        {60, 3, 0.35, 0.01, 0.1},  {79.9, 3, 0.35, 0.01, 0.1}, {80, 4, 0.0, 0.0, 0.0},
        {100, 4, 0.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dial);
        EXPECT_EQ(pencil_eraser::step(c.dial), c.step);
        EXPECT_EQ(eraser->setRotation(c.dial), 3.0);  // the focus circle's line width, always
        // The dial keeps its exact value; only the lookups go by step, so 39.9 reads back as 39.9
        // although it erases like 20.
        EXPECT_DOUBLE_EQ(eraser->getRotation(), c.dial);
        // The middle of the step's band, whatever the dial within it: 20 and 39.9 both give 30,
        // and 100 gives 90.
        EXPECT_DOUBLE_EQ(eraser->getNormalizedRotation(), 10.0 + 20.0 * c.step);
        // The first flag asks for the preview opacity, the second for the tap's; with both false
        // the answer is the stroke's.
        EXPECT_DOUBLE_EQ(eraser->getAlpha(false, false), c.stroke);
        EXPECT_DOUBLE_EQ(eraser->getAlpha(false, true), c.tap);
        EXPECT_DOUBLE_EQ(eraser->getAlpha(true, false), c.preview);
    }
}

TEST_F(EraserWorld, CreationAndCancelledOverride) {
    EXPECT_TRUE(eraser->isEraser());
    EXPECT_DOUBLE_EQ(eraser->getRotation(), 10.0);
    ASSERT_TRUE(eraser->preview_eraser());
    // The preview is as wide as the disc: twice the radius.
    EXPECT_EQ(eraser->preview_eraser()->width(), 80);  // radius 40
    EXPECT_EQ(eraser->smudge_tool()->containing_eraser(), eraser.get());

    // Smudging has to be on before the cancel, or the checks below would pass without it clearing
    // anything. Dial 90 is step 4, and the preview call is what acts on it.
    eraser->setRotation(90);
    eraser->getAlpha(true, false);
    eraser->setSmartOverride(true);
    ASSERT_TRUE(eraser->smudging());
    eraser->cancelSmartOverride();
    EXPECT_FALSE(eraser->smartOverride());
    EXPECT_FALSE(eraser->smudging());
    // The dial must leave step 4 as well, since the next preview call would otherwise turn
    // smudging back on. 20 is the lowest dial of step 1.
    EXPECT_DOUBLE_EQ(eraser->getRotation(), 20.0);
    EXPECT_EQ(pencil_eraser::step(eraser->getRotation()), 1);
}

TEST_F(EraserWorld, PreviewSwitchesSmudgingAtStepFourOnly) {
    std::vector<std::string> hints;
    // The callback writes to hints by reference, so hints is declared before the token and
    // destroyed after it.
    ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        notifications::kDisplayActionHintMessage, [&](const Notification& n) {
            auto hint = std::any_cast<std::shared_ptr<QuorvixActionHintMessage>>(n.object);
            hints.push_back(hint->message());
        });

    // An unusual radius, set before the switch, so that finding 33 on the smudge tool proves the
    // switch handed it over.
    eraser->setRadius(33);
    eraser->setRotation(85);
    EXPECT_FALSE(eraser->smudging()) << "a dial change alone does not switch";
    eraser->getAlpha(false, false);
    EXPECT_FALSE(eraser->smudging()) << "only the preview call switches";
    EXPECT_DOUBLE_EQ(eraser->getAlpha(true, false), 0.0);
    EXPECT_TRUE(eraser->smudging());
    EXPECT_DOUBLE_EQ(eraser->smudge_tool()->getRadius(), 33.0);
    EXPECT_EQ(QuorvixActions::getActionCount(pencil_eraser::kActionSmudgeSelected), 1);

    eraser->getAlpha(true, false);  // already on: no second count, no second hint
    EXPECT_EQ(QuorvixActions::getActionCount(pencil_eraser::kActionSmudgeSelected), 1);
    // Hints are counted after the main run loop has moved on a second, so that one posted with a
    // delay, wanted or not, is counted too.
    RunLoop::main().advanceBy(1.0);
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_EQ(hints[0], pencil_eraser::kSmudgeHintText);

    // One dial from each of steps 0 to 3. Each round first turns smudging on again, because
    // finding it off proves nothing unless it was on.
    for (double dial : {0.0, 25.0, 45.0, 79.0}) {
        eraser->setRotation(90);
        eraser->getAlpha(true, false);
        ASSERT_TRUE(eraser->smudging());
        eraser->setRotation(dial);
        eraser->getAlpha(true, false);
        EXPECT_FALSE(eraser->smudging()) << dial;
    }
    RunLoop::main().advanceBy(1.0);
    EXPECT_EQ(hints.size(), 1u) << "the hint shows only while the action was never counted";

    // While smudging the smudge tool follows the eraser's radius and step length.
    eraser->setRotation(90);
    // The loop above ended with smudging off, so the preview call has to turn it on before the
    // radius changes.
    eraser->getAlpha(true, false);
    eraser->setRadius(40);
    EXPECT_DOUBLE_EQ(eraser->smudge_tool()->getRadius(), 40.0);
    // A quarter of the radius: 40 / 4.
    EXPECT_DOUBLE_EQ(eraser->getStepLength(), 10.0);
}

TEST_F(EraserWorld, RadiusFollowsTheFingersContactRadius) {
    eraser->setTouchType(base_pencil::kTouchTypeFinger);
    struct Case {
        double contact, radius, step;
    };
    // The contact radius is held between 8 and 100, so 3 gives 8 and 250 gives 100. The step
    // length is a quarter of the result with the fraction dropped: 30 / 4 = 7.5 gives 7, and 21.5
    // / 4 = 5.375 gives 5.
    for (const Case& c : {Case{30, 30, 7}, Case{3, 8, 2}, Case{250, 100, 25}, Case{21.5, 21.5, 5}}) {
        QVXPoint p = test::finger(10, 10, c.contact);
        eraser->HandleQVXPoint(p);
        EXPECT_DOUBLE_EQ(eraser->getRadius(), c.radius) << c.contact;
        EXPECT_DOUBLE_EQ(eraser->getStepLength(), c.step) << c.contact;
    }
    // The per-sample rules stop under the override and for a stylus stroke; restoring the
    // archived radius at the stroke's end keeps what the samples gave.
    eraser->archiveRadius();
    // The last case left the radius at 21.5, so a contact of 50 shows at once whether a sample was
    // followed.
    QVXPoint p = test::finger(10, 10, 50);
    eraser->setSmartOverride(true);
    eraser->HandleQVXPoint(p);
    EXPECT_DOUBLE_EQ(eraser->getRadius(), 21.5);
    eraser->setSmartOverride(false);
    eraser->setTouchType(base_pencil::kTouchTypeStylus);
    eraser->HandleQVXPoint(p);
    EXPECT_DOUBLE_EQ(eraser->getRadius(), 21.5);
    eraser->setTouchType(base_pencil::kTouchTypeFinger);
    eraser->HandleQVXPoint(p);
    // The archive was taken at 21.5, yet the call returns the 50 from the last finger sample and
    // leaves it in place.
    EXPECT_DOUBLE_EQ(eraser->restoreArchivedRadius(), 50.0);
    EXPECT_DOUBLE_EQ(eraser->getRadius(), 50.0);
}

TEST_F(EraserWorld, TapRadiusAndAlphaOutsideSmartMode) {
    eraser->setRadius(25);
    eraser->setRotation(30);
    // Contact radius 12 differs from the set radius 25, so each check tells which of the two was
    // used.
    QVXPoint p = test::finger(10, 10, 12);
    eraser->setSmart(false);
    EXPECT_DOUBLE_EQ(eraser->getTapRadius(p), 25.0);
    EXPECT_DOUBLE_EQ(eraser->getTapAlpha(p), 0.75);
    eraser->setSmart(true);
    EXPECT_DOUBLE_EQ(eraser->getTapRadius(p), 12.0) << "smart: the touch's own size";
    // No eraser points around it: logistic(0; 1, 5, 0.5).
    EXPECT_NEAR(eraser->getTapAlpha(p), logisticCurve(0, 1, 5, 0.5), 1e-12);
    // The override outranks smart mode, which is still on here: the tap goes back to the radius
    // set by hand.
    eraser->setSmartOverride(true);
    EXPECT_DOUBLE_EQ(eraser->getTapRadius(p), 25.0);
}

TEST_F(EraserWorld, PointDensityToAlpha) {
    SketchPoint sp;
    for (double d : {0.0, 1.0, 10.0, 40.0}) {
        for (double skinny : {0.0, 0.5}) {
            sp.skinnyScore = skinny;
            // Two S-curves multiplied: one rises with density around 10, the other caps it by
            // skinny score times density, around 5. With skinny 0 the cap stays near 0.22 however
            // dense the points; with skinny 0.5 and density 40 the result is about 0.977 * 0.997 =
            // 0.974.
            const double ceiling = 1.0 / (1.0 + std::exp(-(skinny * d - 5) * 0.25));
            EXPECT_NEAR(eraser->pointDensityToAlpha(d, sp), ceiling / (1.0 + std::exp(-(d - 10) * 0.19)), 1e-12);
        }
    }
}

TEST_F(EraserWorld, SmartEraserStartsEveryStrokeAtStepThree) {
    select(eraser);
    // Starting from 0 shows that the 60 below comes from strokeStart. 60 is the lowest dial of
    // step 3, whose stroke opacity is 0.01.
    eraser->setRotation(0);
    QVXPoint s = test::finger(20, 20);
    eraser->setDrawing(drawing.get());
    eraser->strokeStart(s);
    EXPECT_TRUE(eraser->smart());
    EXPECT_DOUBLE_EQ(eraser->getRotation(), 60.0);
    EXPECT_DOUBLE_EQ(eraser->master_alpha(), 0.01);
    EXPECT_EQ(QuorvixActions::getActionCount(pencil_eraser::kActionStrokeEraser), 1);
    eraser->strokeEnd(s);
    eraser->strokeFinalize(s);

    // The dial set by hand stays under the override; without smart mode it stays too.
    eraser->setSmartOverride(true);
    eraser->setRotation(30);
    eraser->strokeStart(s);
    EXPECT_DOUBLE_EQ(eraser->getRotation(), 30.0);
    EXPECT_DOUBLE_EQ(eraser->master_alpha(), 0.25);
    eraser->strokeEnd(s);
    eraser->strokeFinalize(s);
    // With the override lifted, the setting switched off on the next line is what must keep the
    // dial at 40, which is step 2 and erases at 0.05.
    eraser->setSmartOverride(false);
    UtilClassSettings::setBool(settings::kSmartEraser.key, false);
    eraser->setRotation(40);
    eraser->strokeStart(s);
    EXPECT_FALSE(eraser->smart());
    EXPECT_DOUBLE_EQ(eraser->getRotation(), 40.0);
    EXPECT_DOUBLE_EQ(eraser->master_alpha(), 0.05);
}

TEST_F(EraserWorld, PressureEraserWithAStylus) {
    ASSERT_TRUE(pressure);
    EXPECT_FALSE(pressure->smart());
    select(pressure);
    const double forces[] = {0.3, 0.6};
    QVXPoint s = test::stylus(10, 10, forces[0]);
    // The touch type is set before the sample is handled, because the radius rule depends on it.
    pressure->setTouchType(base_pencil::kTouchTypeStylus);
    pressure->HandleQVXPoint(s);
    EXPECT_DOUBLE_EQ(pressure->getRadius(), 8.0);
    pressure->setDrawing(drawing.get());
    pressure->strokeStart(s);
    // The stroke opacity is 0.8 of the value pressure() reports; the tap opacity checked below is
    // 1.2 of that same value.
    auto expected = [](double force) { return 0.8 * 100 * logisticCurve(force, 1, 0.25, 10) / 110; };
    EXPECT_NEAR(pressure->master_alpha(), expected(forces[0]), 1e-12);
    // Every later sample erases with the same rule, not with the bare pressure.
    QVXPoint next = test::stylus(14, 10, forces[1]);
    // No stroke() call follows, so handling the sample must itself refresh master_alpha.
    pressure->HandleQVXPoint(next);
    EXPECT_NEAR(pressure->master_alpha(), expected(forces[1]), 1e-12);
    EXPECT_NEAR(pressure->pressure(), 100 * logisticCurve(forces[1], 1, 0.25, 10) / 110, 1e-12);
    EXPECT_NEAR(pressure->getAlpha(false, true), 1.2 * pressure->pressure(), 1e-12);
    // The dial is never set in this test, so the expected value is worked out from whatever step
    // the tool was created with, 0 or 1.
    EXPECT_DOUBLE_EQ(pressure->getAlpha(true, false), pencil_eraser::step(pressure->getRotation()) == 0 ? 1.0 : 0.65)
        << "previews use the table";
    pressure->strokeEnd(next);
    pressure->strokeFinalize(next);
}

TEST_F(EraserWorld, PressureEraserWithAFingerOnATabletFollowsTheDial) {
    select(pressure);
    pressure->setRotation(30);
    // finger() fills in a force of 1.0 but, unlike stylus(), does not set supportsForce, so that
    // force must not become an opacity.
    QVXPoint s = test::finger(10, 10, 16);
    pressure->setTouchType(base_pencil::kTouchTypeFinger);
    pressure->HandleQVXPoint(s);
    EXPECT_DOUBLE_EQ(pressure->getRadius(), 16.0);
    pressure->setDrawing(drawing.get());
    pressure->strokeStart(s);
    EXPECT_DOUBLE_EQ(pressure->master_alpha(), 0.25) << "no force reported: the table";
    // A smart stroke start would have moved the dial to 60.
    EXPECT_DOUBLE_EQ(pressure->getRotation(), 30.0) << "never smart";
}

}  // namespace
}  // namespace qvx
