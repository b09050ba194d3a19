// The small physics engine: its units, its behaviours and its pausing.

#include "platform/foundation/RunLoop.h"
#include "platform/shell/headless/HeadlessShell.h"
#include "platform/ui/Dynamics.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScreenProfile.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qvx {
namespace {

// An item whose collision shape is a circle of radius 20 about its centre.
class Disc : public View, public DynamicCollisionShape {
public:
    using View::View;
    // Choosing Path makes the engine use the path below in place of the view's rectangular bounds.
    CollisionBoundsType collisionBoundsType() const override { return CollisionBoundsType::Path; }
    Path collisionBoundingPath() const override {
        Path p;
        // The rectangle is centred on the origin because the path is given relative to the item's
        // centre.
        p.addEllipseInRect(makeRect(-20, -20, 40, 40));
        return p;
    }
};

// Moves a 100 x 100 view by attaching behaviours to an animator and advancing the shell, then
// checks velocity, position and the pause and resume calls. The fixture is the animator's own
// delegate and counts those calls. Behaviours take effect on frames, so positions are compared
// either after whole frames or with one frame's travel as tolerance.
class DynamicsTest : public ::testing::Test, public DynamicAnimatorDelegate {
protected:
    void SetUp() override {
        RunLoop::resetMainForTesting(10);
        shell = std::make_unique<HeadlessShell>(ScreenProfile{"test", {400, 400}, 1, UserInterfaceIdiom::Tablet, false});
        window = View::make<Window>(Screen::main().bounds());
        window->makeKeyAndVisible();
        item = View::make<Disc>(makeRect(150, 150, 100, 100));
        window->addSubview(item);
        animator = std::make_unique<DynamicAnimator>(window.get());
        animator->setDelegate(this);
    }
    void TearDown() override {
        // The animator was given a bare pointer to the window and has this fixture as its
        // delegate, so it goes first.
        animator.reset();
        item.reset();
        window.reset();
        shell.reset();
        RunLoop::resetMainForTesting();
    }
    void dynamicAnimatorDidPause(DynamicAnimator&) override { ++pauses; }
    void dynamicAnimatorWillResume(DynamicAnimator&) override { ++resumes; }

    std::unique_ptr<HeadlessShell> shell;
    std::shared_ptr<Window> window;
    std::shared_ptr<Disc> item;
    std::unique_ptr<DynamicAnimator> animator;
    int pauses = 0, resumes = 0;
};

TEST_F(DynamicsTest, AnInstantPushOfOneGivesAHundredPointsASecondPerUnitOfMass) {
    for (double density : {1.0, 4.0}) {
        SCOPED_TRACE(density);
        item->setCenter({200, 200});
        // The behaviours of the previous round are removed so that its density and push do not add
        // to this one.
        animator->removeAllBehaviors();
        auto body = std::make_shared<DynamicItemBehavior>(std::vector<std::shared_ptr<View>>{item});
        body->density = density;
        animator->addBehavior(body);
        auto push = std::make_shared<PushBehavior>(std::vector<std::shared_ptr<View>>{item}, PushBehavior::Mode::Instantaneous);
        push->setPushDirection({0.6, 0.8});  // magnitude 1
        EXPECT_DOUBLE_EQ(push->magnitude(), 1);
        animator->addBehavior(push);
        shell->advance(0.5);
        // An instantaneous push acts once and then switches itself off. Left active, it would add
        // speed on each step.
        EXPECT_FALSE(push->isActive());
        // The push gives this item 100 / density points a second: y is 80 for density 1 and 20 for
        // density 4. The speed is unchanged after 0.5 s, so no drag applies by default.
        EXPECT_NEAR(body->linearVelocity(*item).y, 80 / density, 1e-9);
        // For density 4 the x speed is 15, so 0.5 s takes the centre to 207.5, within 0.25, one
        // frame's travel.
        EXPECT_NEAR(item->center().x, 200 + 60 / density * 0.5, 60 / density / 60 + 1e-9);  // within a frame
    }
}

TEST_F(DynamicsTest, ARigidAttachmentDragsTheItemAlongAndItRestsWhenTheAnchorDoes) {
    auto tie = std::make_shared<AttachmentBehavior>(item, Point{200, 200});
    tie->length = 1;
    tie->damping = 0.01;
    int steps = 0;
    tie->action = [&] { ++steps; };
    animator->addBehavior(std::make_shared<DynamicItemBehavior>(std::vector<std::shared_ptr<View>>{item}));
    animator->addBehavior(tie);
    // Two behaviours were added, but the animator wakes just once.
    EXPECT_EQ(resumes, 1);
    for (int i = 1; i <= 20; ++i) {
        // The anchor starts at the item's centre and moves 5 points a frame, reaching x = 300
        // after 20 frames.
        tie->setAnchorPoint({200.0 + 5 * i, 200});
        shell->advance(1.0 / 60);
    }
    const Point c = item->center();
    // A rigid attachment keeps its length while being dragged, so the item ends exactly 1 point
    // from the anchor.
    EXPECT_NEAR(std::hypot(c.x - 300, c.y - 200), 1, 1e-6);
    // The action runs once per frame in which the animator steps.
    EXPECT_EQ(steps, 20);
    shell->advance(1);
    EXPECT_EQ(pauses, 1);
    EXPECT_FALSE(animator->isRunning());
    tie->setAnchorPoint({320, 200});  // a change wakes it
    EXPECT_EQ(resumes, 2);
}

TEST_F(DynamicsTest, CollisionKeepsTheItemsShapeInsideAndBouncesWithItsElasticity) {
    auto body = std::make_shared<DynamicItemBehavior>(std::vector<std::shared_ptr<View>>{item});
    body->elasticity = 0.6;
    body->resistance = 0;
    animator->addBehavior(body);
    auto walls = std::make_shared<CollisionBehavior>(std::vector<std::shared_ptr<View>>{item});
    // The reference view is the window, so its 400 x 400 bounds become the walls.
    walls->translatesReferenceBoundsIntoBoundary = true;
    animator->addBehavior(walls);
    body->addLinearVelocity({1000, 0}, *item);
    double furthest = 0;
    // The wall is 180 points away, about 0.18 s at this speed. Thirty frames cover the hit and the
    // way back without reaching the opposite wall.
    for (int i = 0; i < 30; ++i) {
        shell->advance(1.0 / 60);
        furthest = std::max(furthest, item->center().x);
    }
    EXPECT_NEAR(furthest, 380, 1e-9);  // the disc (radius 20), not the 100-point bounds, meets the wall
    // Elasticity 0.6 turns 1000 points a second into 600 in the opposite direction. Resistance was
    // set to 0 so that nothing else slows the item.
    EXPECT_NEAR(body->linearVelocity(*item).x, -600, 1e-6);
}

TEST_F(DynamicsTest, ResistanceStopsTheItemAndTheAnimatorPauses) {
    auto body = std::make_shared<DynamicItemBehavior>(std::vector<std::shared_ptr<View>>{item});
    body->resistance = 3;
    animator->addBehavior(body);
    body->addLinearVelocity({50, 0}, *item);
    shell->advance(0.5);
    // Speed decays roughly as exp(-resistance * t): 50 * exp(-1.5) is about 11.2, and the 10
    // percent margin allows for stepping by frames.
    EXPECT_LT(body->linearVelocity(*item).x, 50 * std::exp(-3 * 0.5) * 1.1);
    shell->advance(5);
    // Decay alone never quite reaches zero, so the animator has to treat a small enough speed as
    // rest in order to pause.
    EXPECT_EQ(pauses, 1);
    animator->removeAllBehaviors();
    EXPECT_TRUE(animator->behaviors().empty());
}

}  // namespace
}  // namespace qvx
