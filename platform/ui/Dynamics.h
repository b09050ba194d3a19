#pragma once
// A small physics engine for views: an animator over a reference view moves its items' centres
// by the behaviours added to it, one step per frame, and calls each behaviour's action after
// every step. Written as a plain integrator rather than over a general physics library because
// what the app needs is a handful of behaviours with exact units:
//
//  - item behaviour: density (mass = density x area / 10,000 points², so a 100 x 100 item of
//    density 1 weighs 1), elasticity of its bounces, resistance (linear velocity damping per
//    second); items never turn (rotation is not simulated);
//  - attachment of an item's centre (plus an offset) to an anchor: with frequency 0 a rigid rod
//    of `length`, otherwise a spring of that frequency (Hz) and damping ratio;
//  - push: a force along a vector whose length is the magnitude; magnitude 1 accelerates a
//    mass of 1 by 100 points/s²; an instantaneous push changes the velocity at once by
//    100 x magnitude / mass points/s, once, and then stays inactive;
//  - collision with the reference view's bounds (optionally inset), against the item's
//    collision shape: its bounds, or the convex path it gives (extreme points per axis);
//  - snap to a point with a damping.
//
// The animator runs while something moves and pauses (telling its delegate) when all is at
// rest; it resumes when a behaviour is added or changed. Items must be shared-owned views;
// the animator does not own them. Main thread only.

#include "platform/foundation/Geometry.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Path.h"

#include <functional>
#include <memory>
#include <vector>

namespace qvx {

class View;
class DynamicAnimator;

enum class CollisionBoundsType { Rectangle, Ellipse, Path };

// An item view that wants a collision shape other than its bounds derives from this too.
class DynamicCollisionShape {
public:
    virtual ~DynamicCollisionShape() = default;
    virtual CollisionBoundsType collisionBoundsType() const { return CollisionBoundsType::Rectangle; }
    // For Path: a convex path around the item's centre, which is (0, 0).
    virtual Path collisionBoundingPath() const { return {}; }
};

class DynamicBehavior {
public:
    virtual ~DynamicBehavior() = default;
    // Called after every step of the animator the behaviour is in.
    std::function<void()> action;
    DynamicAnimator* dynamicAnimator() const { return animator_; }

protected:
    friend class DynamicAnimator;
    // Forces and velocity changes for one step (seconds).
    virtual void applyForces(DynamicAnimator& animator, double dt) {}
    // Position constraints after the positions moved; the velocity then follows from where
    // the items ended up.
    virtual void constrain(DynamicAnimator& animator, double dt) {}
    // Contacts, after the velocities were found: positions clamped, velocities reflected.
    virtual void collide(DynamicAnimator& animator, double dt) {}
    virtual bool keepsMoving() const { return false; }
    virtual std::vector<View*> items() const { return {}; }
    void wake();
    DynamicAnimator* animator_ = nullptr;  // the animator holds the behaviour
};

class DynamicItemBehavior : public DynamicBehavior {
public:
    explicit DynamicItemBehavior(std::vector<std::shared_ptr<View>> items);
    double density = 1;
    double elasticity = 0;
    double friction = 0;
    double resistance = 0;
    bool allowsRotation = true;  // accepted; items never turn here
    // Velocity in points per second (of an item of this behaviour); changes wake the animator.
    Point linearVelocity(const View& item) const;
    void addLinearVelocity(Point velocity, const View& item);

protected:
    void applyForces(DynamicAnimator& animator, double dt) override;
    std::vector<View*> items() const override;

private:
    std::vector<std::weak_ptr<View>> items_;
};

class AttachmentBehavior : public DynamicBehavior {
public:
    AttachmentBehavior(std::shared_ptr<View> item, Point anchor, Point offset = {});
    Point anchorPoint() const { return anchor_; }
    void setAnchorPoint(Point anchor);
    double length = 0;
    double damping = 0;    // ratio, for springs
    double frequency = 0;  // Hz; 0 is a rigid rod

protected:
    void applyForces(DynamicAnimator& animator, double dt) override;
    void constrain(DynamicAnimator& animator, double dt) override;
    std::vector<View*> items() const override;

private:
    std::weak_ptr<View> item_;
    Point anchor_;
    Point offset_;
    bool lengthSet_ = false;
};

class PushBehavior : public DynamicBehavior {
public:
    enum class Mode { Continuous, Instantaneous };
    PushBehavior(std::vector<std::shared_ptr<View>> items, Mode mode);
    Mode mode() const { return mode_; }
    // The force vector: its length is the magnitude.
    Point pushDirection() const { return direction_; }
    void setPushDirection(Point direction);
    double magnitude() const;
    void setMagnitude(double magnitude);
    bool isActive() const { return active_; }
    void setActive(bool active);

protected:
    void applyForces(DynamicAnimator& animator, double dt) override;
    bool keepsMoving() const override { return active_; }
    std::vector<View*> items() const override;

private:
    std::vector<std::weak_ptr<View>> items_;
    Mode mode_;
    Point direction_;
    bool active_ = true;
};

class CollisionBehavior : public DynamicBehavior {
public:
    explicit CollisionBehavior(std::vector<std::shared_ptr<View>> items);
    bool translatesReferenceBoundsIntoBoundary = false;
    double insetTop = 0, insetLeft = 0, insetBottom = 0, insetRight = 0;

protected:
    void collide(DynamicAnimator& animator, double dt) override;
    std::vector<View*> items() const override;

private:
    std::vector<std::weak_ptr<View>> items_;
};

class SnapBehavior : public DynamicBehavior {
public:
    SnapBehavior(std::shared_ptr<View> item, Point snapPoint);
    Point snapPoint;
    double damping = 0.5;

protected:
    void applyForces(DynamicAnimator& animator, double dt) override;
    std::vector<View*> items() const override;

private:
    std::weak_ptr<View> item_;
};

class DynamicAnimatorDelegate {
public:
    virtual ~DynamicAnimatorDelegate() = default;
    virtual void dynamicAnimatorWillResume(DynamicAnimator& animator) {}
    virtual void dynamicAnimatorDidPause(DynamicAnimator& animator) {}
};

class DynamicAnimator {
public:
    // `referenceView` gives the boundary of collisions; it must outlive the animator or the
    // animator must be dropped first (it is not owned).
    explicit DynamicAnimator(View* referenceView);
    ~DynamicAnimator();
    DynamicAnimator(const DynamicAnimator&) = delete;
    DynamicAnimator& operator=(const DynamicAnimator&) = delete;

    View* referenceView() const { return reference_; }
    DynamicAnimatorDelegate* delegate() const { return delegate_; }
    void setDelegate(DynamicAnimatorDelegate* delegate) { delegate_ = delegate; }

    void addBehavior(std::shared_ptr<DynamicBehavior> behavior);
    void removeBehavior(const DynamicBehavior* behavior);
    void removeAllBehaviors();
    const std::vector<std::shared_ptr<DynamicBehavior>>& behaviors() const { return behaviors_; }

    bool isRunning() const { return running_; }
    double elapsedTime() const { return elapsed_; }

    // One step of `dt` seconds (the frame callback calls it; tests may too).
    void step(double dt);

    // The engine's record of an item: velocity and mass.
    struct Body {
        std::weak_ptr<View> view;
        View* raw = nullptr;
        Point velocity;  // points per second
        double density = 1;
        double elasticity = 0;
        double resistance = 0;
        Point force;     // accumulated this step
    };
    Body* body(const View& item);
    Body& bodyFor(View& item);
    double mass(const Body& body) const;
    void wake();

private:
    void onFrame(double timestamp);
    void pause();

    View* reference_;  // not owned
    DynamicAnimatorDelegate* delegate_ = nullptr;
    std::vector<std::shared_ptr<DynamicBehavior>> behaviors_;
    std::vector<Body> bodies_;
    FrameToken frames_;
    bool running_ = false;
    double elapsed_ = 0;
    double lastFrame_ = -1;
    int restSteps_ = 0;
};

}  // namespace qvx
