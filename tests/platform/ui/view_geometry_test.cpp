// Geometry of the view tree: conversions through transformed views, frames, hit testing, tree
// order and constraints.

#include "ui_test_support.h"

#include "platform/graphics/RectMath.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <cmath>

using namespace qvx;

namespace {

void expectNear(Point a, Point b, double eps = 1e-9) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
}

class ViewGeometry : public test::UiTest {};

TEST_F(ViewGeometry, PointsConvertThroughNestedTransformedViews) {
    // root (0,0,400,400) > a at (100,50) 200x100, turned a quarter turn about its centre >
    // b at (10,20) 40x40, scaled 2x about its centre, with its bounds origin moved to (5,5).
    auto root = View::make(makeRect(0, 0, 400, 400));
    auto a = View::make(makeRect(100, 50, 200, 100));
    a->setTransform(AffineTransform::makeRotation(M_PI / 2));
    auto b = View::make(makeRect(10, 20, 40, 40));
    b->setTransform(AffineTransform::makeScale(2, 2));
    b->setBounds(makeRect(5, 5, 40, 40));
    root->addSubview(a);
    a->addSubview(b);

    struct Case {
        const View* from;
        Point p;
        const View* to;
        Point expected;
    } cases[] = {
        // a's centre (100,50 in its bounds) stays at the centre of its untransformed frame.
        {a.get(), {100, 50}, root.get(), {200, 100}},
        // a's top-left corner turns to the top-right: (-100,-50) about the centre -> (50,-100).
        {a.get(), {0, 0}, root.get(), {250, 0}},
        // b's centre is at (25,25) of its bounds (origin 5,5): (30,40) in a.
        {b.get(), {25, 25}, a.get(), {30, 40}},
        // One point to the right in b is two in a (the scale), and down in root (a's turn).
        {b.get(), {26, 25}, a.get(), {32, 40}},
        {b.get(), {25, 25}, root.get(), {200 - (40 - 50), 100 + (30 - 100)}},
        {b.get(), {26, 25}, root.get(), {210, 32}},
        // null is the root of the tree; from-conversions invert the to-conversions.
        {b.get(), {26, 25}, nullptr, {210, 32}},
        {root.get(), {210, 32}, b.get(), {26, 25}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.p.x << ", " << c.p.y << ")");
        expectNear(c.from->convertPointToView(c.p, c.to), c.expected);
        expectNear(c.from->convertPointFromView(c.expected, c.to), c.p);
    }
}

TEST_F(ViewGeometry, RectConversionGivesTheBoxOfTheTurnedRect) {
    auto root = View::make(makeRect(0, 0, 300, 300));
    auto a = View::make(makeRect(100, 100, 100, 50));
    a->setTransform(AffineTransform::makeRotation(M_PI / 2));
    root->addSubview(a);
    // The frame of a turned view is the box of its turned bounds.
    const Rect f = a->frame();
    EXPECT_NEAR(f.origin.x, 125, 1e-9);
    EXPECT_NEAR(f.origin.y, 75, 1e-9);
    EXPECT_NEAR(f.size.width, 50, 1e-9);
    EXPECT_NEAR(f.size.height, 100, 1e-9);
    const Rect r = a->convertRectToView(makeRect(0, 0, 10, 20), root.get());
    EXPECT_NEAR(r.origin.x, 155, 1e-9);  // (0..10, 0..20) -> x from 175-20 to 175, y from 75
    EXPECT_NEAR(r.origin.y, 75, 1e-9);
    EXPECT_NEAR(r.size.width, 20, 1e-9);
    EXPECT_NEAR(r.size.height, 10, 1e-9);
}

TEST_F(ViewGeometry, ViewsOfSeparateWindowsMeetInScreenSpace) {
    auto w1 = View::make<Window>(makeRect(0, 0, 100, 100));
    auto w2 = View::make<Window>(makeRect(50, 60, 100, 100));
    auto v = View::make(makeRect(10, 10, 10, 10));
    w2->addSubview(v);
    expectNear(v->convertPointToView({0, 0}, w1.get()), {60, 70});
    EXPECT_EQ(v->window(), w2.get());
}

TEST_F(ViewGeometry, AnchorPointPlacesTheTurnAndCenterFollowsFrame) {
    auto root = View::make(makeRect(0, 0, 300, 300));
    auto v = View::make(makeRect(0, 0, 100, 40));
    root->addSubview(v);
    v->setFrame(makeRect(20, 30, 100, 40));
    expectNear(v->center(), {70, 50});
    v->setAnchorPoint({0, 0});  // the center is kept, so the view now hangs from it
    expectNear(v->frame().origin, {70, 50});
    v->setTransform(AffineTransform::makeRotation(M_PI));
    // Turned about its top-left corner, which stays put.
    expectNear(v->convertPointToView({0, 0}, nullptr), {70, 50});
    expectNear(v->convertPointToView({100, 0}, nullptr), {-30, 50});
}

class Probe : public View {
public:
    using View::View;
    bool insideAnywhere = false;
    bool pointInside(Point p, const Event* e) const override {
        return insideAnywhere || View::pointInside(p, e);
    }
};

TEST_F(ViewGeometry, HitTestingSkipsHiddenFaintAndNonInteractiveViews) {
    auto root = View::make(makeRect(0, 0, 200, 200));
    auto back = View::make(makeRect(0, 0, 100, 100));
    auto front = View::make(makeRect(50, 50, 100, 100));
    auto child = View::make(makeRect(10, 10, 20, 20));
    root->addSubview(back);
    root->addSubview(front);
    front->addSubview(child);

    EXPECT_EQ(root->hitTest({55, 55}, nullptr), front.get());           // front-most wins
    EXPECT_EQ(root->hitTest({65, 65}, nullptr), child.get());           // deepest wins
    EXPECT_EQ(root->hitTest({20, 20}, nullptr), back.get());
    EXPECT_EQ(root->hitTest({190, 10}, nullptr), root.get());           // no subview there
    EXPECT_EQ(root->hitTest({250, 10}, nullptr), nullptr);              // outside the root

    struct Case {
        const char* what;
        std::function<void()> set, unset;
    } cases[] = {
        {"hidden", [&] { front->setHidden(true); }, [&] { front->setHidden(false); }},
        {"alpha below 0.01", [&] { front->setAlpha(0.009); }, [&] { front->setAlpha(1); }},
        {"no interaction", [&] { front->setUserInteractionEnabled(false); },
         [&] { front->setUserInteractionEnabled(true); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.set();
        // The view and its subviews are skipped; the view behind takes the point.
        EXPECT_EQ(root->hitTest({65, 65}, nullptr), back.get());
        c.unset();
        EXPECT_EQ(root->hitTest({65, 65}, nullptr), child.get());
    }
    front->setAlpha(0.01);  // just visible enough
    EXPECT_EQ(root->hitTest({65, 65}, nullptr), child.get());
}

TEST_F(ViewGeometry, HitTestingFollowsTransformsAndOverriddenPointInside) {
    auto root = View::make(makeRect(0, 0, 200, 200));
    auto probe = View::make<Probe>(makeRect(0, 0, 50, 50));
    auto outside = View::make(makeRect(60, 0, 20, 20));  // beyond the probe's bounds
    root->addSubview(probe);
    probe->addSubview(outside);
    EXPECT_EQ(root->hitTest({70, 10}, nullptr), root.get());  // a subview outside its parent is unreachable
    probe->insideAnywhere = true;
    EXPECT_EQ(root->hitTest({70, 10}, nullptr), outside.get());
    probe->insideAnywhere = false;
    probe->setTransform(AffineTransform::makeScale(2, 2));  // now covers -25..75
    EXPECT_EQ(root->hitTest({70, 70}, nullptr), probe.get());
}

TEST_F(ViewGeometry, TreeOrderOperations) {
    auto root = View::make();
    auto a = View::make(), b = View::make(), c = View::make(), d = View::make();
    a->setTag(1);
    b->setTag(2);
    c->setTag(3);
    d->setTag(4);
    root->addSubview(a);
    root->addSubview(b);
    root->insertSubviewBelow(c, a.get());  // c a b
    root->insertSubviewAbove(d, a.get());  // c a d b
    auto order = [&] {
        std::string s;
        for (auto& v : root->subviews()) s += char('0' + v->tag());
        return s;
    };
    EXPECT_EQ(order(), "3142");
    root->bringSubviewToFront(c.get());
    EXPECT_EQ(order(), "1423");
    root->sendSubviewToBack(b.get());
    EXPECT_EQ(order(), "2143");
    root->insertSubviewAbove(b, c.get());  // moving within the same superview
    EXPECT_EQ(order(), "1432");
    root->addSubview(a);                   // adding an existing subview brings it to the front
    EXPECT_EQ(order(), "4321");

    auto other = View::make();
    other->addSubview(d);  // moves it
    EXPECT_EQ(order(), "321");
    EXPECT_EQ(d->superview(), other.get());
    EXPECT_EQ(root->viewWithTag(3), c.get());
    EXPECT_EQ(root->viewWithTag(4), nullptr);

    // A view cannot be put inside its own subtree.
    d->addSubview(other);
    EXPECT_EQ(other->superview(), nullptr);

    std::weak_ptr<View> weakB = b;
    b.reset();
    b = nullptr;
    EXPECT_FALSE(weakB.expired());  // the superview owns it
    root->viewWithTag(2)->removeFromSuperview();
    EXPECT_TRUE(weakB.expired());
}

TEST_F(ViewGeometry, AutoresizingFollowsTheSuperviewSize) {
    auto root = View::make(makeRect(0, 0, 100, 100));
    auto fill = View::make(makeRect(10, 10, 80, 80));
    fill->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    auto corner = View::make(makeRect(80, 80, 10, 10));
    corner->setAutoresizingMask(AutoresizingFlexibleLeftMargin | AutoresizingFlexibleTopMargin);
    root->addSubview(fill);
    root->addSubview(corner);
    root->setFrame(makeRect(0, 0, 200, 150));
    EXPECT_EQ(fill->frame(), makeRect(10, 10, 180, 130));
    EXPECT_EQ(corner->frame(), makeRect(180, 130, 10, 10));
}

TEST_F(ViewGeometry, ConstraintFoundByIdentifierSlidesAPanel) {
    auto screen = View::make(makeRect(0, 0, 300, 400));
    auto panel = View::make(makeRect(0, 0, 300, 100));
    screen->addSubview(panel);
    // screen.bottom = panel.bottom + constant: a larger constant lifts the panel.
    auto c = LayoutConstraint::make(screen, LayoutAttribute::Bottom, panel, LayoutAttribute::Bottom, 20);
    c->setIdentifier("offset_menu");
    screen->addConstraint(c);
    screen->layoutIfNeeded();
    EXPECT_EQ(panel->frame(), makeRect(0, 280, 300, 100));

    LayoutConstraint* found = screen->constraintWithIdentifier("offset_menu");
    ASSERT_EQ(found, c.get());
    EXPECT_EQ(screen->constraintWithIdentifier("hint_offset"), nullptr);
    found->setConstant(-60);  // slid below the edge
    EXPECT_EQ(panel->frame().origin.y, 280);  // takes effect at the next layout
    screen->layoutIfNeeded();
    EXPECT_EQ(panel->frame(), makeRect(0, 360, 300, 100));

    panel->deactivateOwnConstraints();
    found->setConstant(100);
    screen->layoutIfNeeded();
    EXPECT_EQ(panel->frame().origin.y, 360);

    // A width constraint sizes; a constraint whose item is gone does nothing.
    auto w = LayoutConstraint::make(panel, LayoutAttribute::Width, nullptr,
                                    LayoutAttribute::NotAnAttribute, 120);
    screen->addConstraint(w);
    screen->layoutIfNeeded();
    EXPECT_EQ(panel->bounds().size.width, 120);
    panel->removeFromSuperview();  // takes the constraints that place it along
    EXPECT_EQ(screen->constraints().size(), 0u);
}

}  // namespace
