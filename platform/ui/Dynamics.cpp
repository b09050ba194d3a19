/*
 * Moves views by simple physics, stepped once per frame of the main run loop. Behaviours hold
 * their views weakly and act on the Body records that the animator keeps per view. A step has two
 * substeps: forces are gathered, velocities and centres advance, constraints correct the centres,
 * velocities are taken anew from the distance covered, and collisions come last. wake starts the
 * frames, and the animator pauses itself after three still steps in a row. A behaviour belongs to
 * one animator at a time, through animator_.
 */
#include "platform/ui/Dynamics.h"

#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

namespace qvx {

namespace {

constexpr double kForceUnit = 100;      // points/s² for magnitude 1 on a mass of 1
constexpr double kAreaUnit = 10000;     // points² of an item of mass 1 at density 1
constexpr double kRestSpeed = 0.5;      // points/s below which an item counts as resting
constexpr int kRestStepsToPause = 3;

// The locks end on return, so the pointers hold only while someone else owns the views. Views
// already gone are left out.
std::vector<View*> lockAll(const std::vector<std::weak_ptr<View>>& items) {
    std::vector<View*> out;
    for (auto& w : items)
        if (auto v = w.lock()) out.push_back(v.get());
    return out;
}

std::vector<std::weak_ptr<View>> weakAll(const std::vector<std::shared_ptr<View>>& items) {
    std::vector<std::weak_ptr<View>> out;
    for (auto& v : items)
        if (v) out.push_back(v);
    return out;
}

double norm(Point p) { return std::hypot(p.x, p.y); }

}  // namespace

void DynamicBehavior::wake() {
    if (animator_) animator_->wake();
}

// ---------------------------------------------------------------------------------------------
// Item behaviour

DynamicItemBehavior::DynamicItemBehavior(std::vector<std::shared_ptr<View>> items) : items_(weakAll(items)) {}

std::vector<View*> DynamicItemBehavior::items() const { return lockAll(items_); }

Point DynamicItemBehavior::linearVelocity(const View& item) const {
    if (!animator_) return {};
    auto* b = animator_->body(item);
    return b ? b->velocity : Point{};
}

void DynamicItemBehavior::addLinearVelocity(Point v, const View& item) {
    if (!animator_) return;
    for (View* i : items())
        if (i == &item) {
            auto& b = animator_->bodyFor(*i);
            b.velocity = {b.velocity.x + v.x, b.velocity.y + v.y};
            wake();
        }
}

// Adds no force: it writes checked settings into the bodies for mass, step and collide to read. A
// density of -1 becomes 1 and an elasticity of 1.5 becomes 1. When two item behaviours share a
// view, the later one in the list wins.
void DynamicItemBehavior::applyForces(DynamicAnimator& a, double) {
    for (View* v : items()) {
        auto& b = a.bodyFor(*v);
        b.density = density > 0 && std::isfinite(density) ? density : 1;
        b.elasticity = std::clamp(std::isfinite(elasticity) ? elasticity : 0.0, 0.0, 1.0);
        b.resistance = resistance >= 0 && std::isfinite(resistance) ? resistance : 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Attachment

AttachmentBehavior::AttachmentBehavior(std::shared_ptr<View> item, Point anchor, Point offset)
    : item_(item), anchor_(anchor), offset_(offset) {
    if (item) {
        const Point c = item->center();
        // The starting distance becomes the natural length, so attaching causes no jerk: a centre
        // at (30, 40) with no offset and an anchor at (0, 0) gives 50.
        length = std::hypot(c.x + offset.x - anchor.x, c.y + offset.y - anchor.y);
    }
}

std::vector<View*> AttachmentBehavior::items() const {
    if (auto v = item_.lock()) return {v.get()};
    return {};
}

void AttachmentBehavior::setAnchorPoint(Point anchor) {
    if (!std::isfinite(anchor.x) || !std::isfinite(anchor.y)) return;
    anchor_ = anchor;
    wake();
}

// Spring mode, for a frequency above 0; constrain handles the rod. Stiffness and damping scale
// with the mass, so a frequency swings alike for light and heavy views. At frequency 1, a stretch
// of 10 points at rest pulls back at about 395 points/s². Only motion along the line to the anchor
// is damped.
void AttachmentBehavior::applyForces(DynamicAnimator& a, double) {
    auto v = item_.lock();
    if (!v || frequency <= 0) return;
    auto& b = a.bodyFor(*v);
    const double m = a.mass(b);
    const Point p{v->center().x + offset_.x, v->center().y + offset_.y};
    const Point d{p.x - anchor_.x, p.y - anchor_.y};
    const double dist = norm(d);
    const double w = 2 * M_PI * frequency;
    const double k = m * w * w, c = 2 * std::max(0.0, damping) * m * w;
    Point dir = dist > 1e-9 ? Point{d.x / dist, d.y / dist} : Point{0, 0};
    const double stretch = dist - std::max(0.0, length);
    const double along = b.velocity.x * dir.x + b.velocity.y * dir.y;
    const double f = -k * stretch - c * along;
    b.force = {b.force.x + f * dir.x, b.force.y + f * dir.y};
}

void AttachmentBehavior::constrain(DynamicAnimator&, double) {
    auto v = item_.lock();
    if (!v || frequency > 0) return;
    // A rod: the point stays `length` from the anchor.
    const Point c = v->center();
    const Point d{c.x + offset_.x - anchor_.x, c.y + offset_.y - anchor_.y};
    const double dist = norm(d);
    const double L = std::max(0.0, length);
    // A point on the anchor has no direction, so it is put out along +x rather than dividing by
    // zero.
    const Point dir = dist > 1e-9 ? Point{d.x / dist, d.y / dist} : Point{1, 0};
    v->setCenter({anchor_.x + dir.x * L - offset_.x, anchor_.y + dir.y * L - offset_.y});
}

// ---------------------------------------------------------------------------------------------
// Push

PushBehavior::PushBehavior(std::vector<std::shared_ptr<View>> items, Mode mode) : items_(weakAll(items)), mode_(mode) {}

std::vector<View*> PushBehavior::items() const { return lockAll(items_); }

void PushBehavior::setPushDirection(Point d) {
    if (!std::isfinite(d.x) || !std::isfinite(d.y)) return;
    direction_ = d;
    wake();
}

double PushBehavior::magnitude() const { return norm(direction_); }

// Scales the vector and keeps its direction: (3, 4) set to 10 becomes (6, 8), and a negative value
// reverses it. A zero vector has no direction, so the push then goes along x; setting 0 therefore
// loses the earlier direction.
void PushBehavior::setMagnitude(double m) {
    if (!std::isfinite(m)) return;
    const double l = magnitude();
    direction_ = l > 0 ? Point{direction_.x / l * m, direction_.y / l * m} : Point{m, 0};
    wake();
}

void PushBehavior::setActive(bool on) {
    active_ = on;
    if (on) wake();
}

// An instantaneous push changes velocity directly, by 50 points/s for direction (1, 0) on a mass
// of 2, whatever the substep length. A continuous one adds a force, gathered again each substep.
void PushBehavior::applyForces(DynamicAnimator& a, double) {
    if (!active_) return;
    for (View* v : items()) {
        auto& b = a.bodyFor(*v);
        const double m = a.mass(b);
        if (mode_ == Mode::Instantaneous) {
            b.velocity = {b.velocity.x + kForceUnit * direction_.x / m, b.velocity.y + kForceUnit * direction_.y / m};
        } else {
            b.force = {b.force.x + kForceUnit * direction_.x, b.force.y + kForceUnit * direction_.y};
        }
    }
    // Switched off after one pass, so the second substep does not push again; setActive(true)
    // fires it once more.
    if (mode_ == Mode::Instantaneous) active_ = false;
}

// ---------------------------------------------------------------------------------------------
// Collision with the reference bounds

CollisionBehavior::CollisionBehavior(std::vector<std::shared_ptr<View>> items) : items_(weakAll(items)) {}

std::vector<View*> CollisionBehavior::items() const { return lockAll(items_); }

void CollisionBehavior::collide(DynamicAnimator& a, double) {
    View* ref = a.referenceView();
    if (!translatesReferenceBoundsIntoBoundary || !ref) return;
    const Rect r = ref->bounds();
    const double left = r.origin.x + insetLeft, top = r.origin.y + insetTop;
    const double right = r.origin.x + r.size.width - insetRight, bottom = r.origin.y + r.size.height - insetBottom;
    for (View* v : items()) {
        // The item's extent about its centre, in the reference view's axes (items are its
        // subviews and do not turn).
        double x0 = -v->bounds().size.width / 2, x1 = -x0, y0 = -v->bounds().size.height / 2, y1 = -y0;
        if (auto* shape = dynamic_cast<DynamicCollisionShape*>(v)) {
            const CollisionBoundsType kind = shape->collisionBoundsType();
            if (kind == CollisionBoundsType::Path) {
                // The path's coordinates count from the item's centre. A null box keeps the extent
                // of the bounds.
                const Rect box = shape->collisionBoundingPath().boundingBox();
                if (!box.isNull()) {
                    x0 = box.origin.x;
                    x1 = box.origin.x + box.size.width;
                    y0 = box.origin.y;
                    y1 = box.origin.y + box.size.height;
                }
            }
        }
        auto& b = a.bodyFor(*v);
        Point c = v->center();
        const double e = b.elasticity;
        // The centre is put back so the edges meet, and velocity turns only when it points
        // outward, so an item already on its way back is not reversed. At elasticity 0.5, -200
        // points/s becomes 100.
        if (c.x + x0 < left) {
            c.x = left - x0;
            if (b.velocity.x < 0) b.velocity.x = -b.velocity.x * e;
        } else if (c.x + x1 > right) {
            c.x = right - x1;
            if (b.velocity.x > 0) b.velocity.x = -b.velocity.x * e;
        }
        if (c.y + y0 < top) {
            c.y = top - y0;
            if (b.velocity.y < 0) b.velocity.y = -b.velocity.y * e;
        } else if (c.y + y1 > bottom) {
            c.y = bottom - y1;
            if (b.velocity.y > 0) b.velocity.y = -b.velocity.y * e;
        }
        v->setCenter(c);
    }
}

// ---------------------------------------------------------------------------------------------
// Snap

SnapBehavior::SnapBehavior(std::shared_ptr<View> item, Point point) : snapPoint(point), item_(item) {}

std::vector<View*> SnapBehavior::items() const {
    if (auto v = item_.lock()) return {v.get()};
    return {};
}

void SnapBehavior::applyForces(DynamicAnimator& a, double) {
    auto v = item_.lock();
    if (!v) return;
    auto& b = a.bodyFor(*v);
    const double m = a.mass(b);
    // A fixed spring of 1.5 swings a second. The added 0.3 keeps the damping ratio between 0.3 and
    // 1.3, so even damping 0 settles. An item 10 points off at rest is pulled at about 888
    // points/s², whatever its mass.
    const double w = 2 * M_PI * 1.5, z = std::clamp(damping, 0.0, 1.0) + 0.3;
    const Point c = v->center();
    b.force = {b.force.x + m * (w * w * (snapPoint.x - c.x) - 2 * z * w * b.velocity.x),
               b.force.y + m * (w * w * (snapPoint.y - c.y) - 2 * z * w * b.velocity.y)};
}

// ---------------------------------------------------------------------------------------------
// The animator

DynamicAnimator::DynamicAnimator(View* referenceView) : reference_(referenceView) {}

// Behaviours are shared and may outlive the animator, so their pointers back are cleared.
DynamicAnimator::~DynamicAnimator() {
    for (auto& b : behaviors_) b->animator_ = nullptr;
}

void DynamicAnimator::addBehavior(std::shared_ptr<DynamicBehavior> behavior) {
    if (!behavior || behavior->animator_ == this) return;
    if (behavior->animator_) behavior->animator_->removeBehavior(behavior.get());
    behavior->animator_ = this;
    behaviors_.push_back(std::move(behavior));
    wake();
}

// Bodies stay, so views keep their velocity for other behaviours; removeAllBehaviors drops the
// bodies too.
void DynamicAnimator::removeBehavior(const DynamicBehavior* behavior) {
    auto it = std::find_if(behaviors_.begin(), behaviors_.end(), [&](auto& b) { return b.get() == behavior; });
    if (it == behaviors_.end()) return;
    (*it)->animator_ = nullptr;
    behaviors_.erase(it);
}

void DynamicAnimator::removeAllBehaviors() {
    for (auto& b : behaviors_) b->animator_ = nullptr;
    behaviors_.clear();
    bodies_.clear();
    pause();
}

// The address alone could give a new view the velocity of a dead one whose memory it reuses, so
// the weak pointer must be live as well.
DynamicAnimator::Body* DynamicAnimator::body(const View& item) {
    for (auto& b : bodies_)
        if (b.raw == &item && !b.view.expired()) return &b;
    return nullptr;
}

// The view must be owned by a shared_ptr, or its weak pointer is expired at once and body never
// finds the record. Fetch the reference again after bodies are added or erased.
DynamicAnimator::Body& DynamicAnimator::bodyFor(View& item) {
    if (Body* b = body(item)) return *b;
    Body b;
    b.view = item.weak_from_this();
    b.raw = &item;
    bodies_.push_back(b);
    return bodies_.back();
}

// A 200 by 100 view at density 1 has mass 2. The lower limits let an empty view be divided by its
// mass.
double DynamicAnimator::mass(const Body& b) const {
    auto v = b.view.lock();
    const double area = v ? v->bounds().size.width * v->bounds().size.height : kAreaUnit;
    return std::max(1e-6, b.density * std::max(area, 1.0) / kAreaUnit);
}

void DynamicAnimator::wake() {
    restSteps_ = 0;
    if (running_ || behaviors_.empty()) return;
    running_ = true;
    // Marks that there is no earlier frame, so onFrame uses the run loop's interval instead of the
    // time spent paused.
    lastFrame_ = -1;
    if (delegate_) delegate_->dynamicAnimatorWillResume(*this);
    frames_ = RunLoop::main().addFrameCallback([this](double t) { onFrame(t); });
}

// The running state is cleared before the delegate is told, so the delegate may wake the animator
// again from that call.
void DynamicAnimator::pause() {
    if (!running_) return;
    running_ = false;
    frames_.reset();
    if (delegate_) delegate_->dynamicAnimatorDidPause(*this);
}

void DynamicAnimator::onFrame(double t) {
    double dt = lastFrame_ < 0 ? RunLoop::main().frameInterval() : t - lastFrame_;
    lastFrame_ = t;
    // A long stall must not fling items: a gap of 0.5 s advances the simulation by only 1/15 s,
    // and elapsed_ follows the simulated time.
    dt = std::clamp(dt, 0.0, 1.0 / 15);
    step(dt);
}

void DynamicAnimator::step(double dt) {
    if (!(dt > 0)) return;
    bodies_.erase(std::remove_if(bodies_.begin(), bodies_.end(), [](const Body& b) { return b.view.expired(); }),
                  bodies_.end());
    // The copy also keeps removed behaviours alive until the step ends, while the animator_ tests
    // below skip them.
    auto list = behaviors_;  // actions may add or remove behaviours
    // Two substeps a frame keep the springs and the rods steady.
    const int n = 2;
    const double h = dt / n;
    std::vector<View*> moving;
    for (auto& b : list)
        for (View* v : b->items())
            if (std::find(moving.begin(), moving.end(), v) == moving.end()) moving.push_back(v);
    bool anyMoving = false;
    for (int s = 0; s < n; ++s) {
        for (auto& b : bodies_) b.force = {};
        for (View* v : moving) bodyFor(*v);
        for (auto& b : list)
            if (b->animator_ == this) b->applyForces(*this, h);
        std::vector<Point> before;
        for (View* v : moving) {
            Body& b = bodyFor(*v);
            const double m = mass(b);
            b.velocity = {b.velocity.x + b.force.x / m * h, b.velocity.y + b.force.y / m * h};
            // Resistance in this form slows an item but cannot reverse it, however large: 2 with h
            // = 1/120 gives a factor of about 0.984.
            const double k = 1 / (1 + b.resistance * h);
            b.velocity = {b.velocity.x * k, b.velocity.y * k};
            const Point c = v->center();
            before.push_back(c);
            v->setCenter({c.x + b.velocity.x * h, c.y + b.velocity.y * h});
        }
        for (auto& b : list)
            if (b->animator_ == this) b->constrain(*this, h);
        // Taking velocity from the distance covered lets a rod's correction bend the motion. This
        // must come before collide, whose bounce would otherwise be overwritten.
        for (std::size_t i = 0; i < moving.size(); ++i) {
            const Point c = moving[i]->center();
            bodyFor(*moving[i]).velocity = {(c.x - before[i].x) / h, (c.y - before[i].y) / h};
        }
        for (auto& b : list)
            if (b->animator_ == this) b->collide(*this, h);
    }
    elapsed_ += dt;
    // The raw pointers in moving are last used here, before the actions run, since an action may
    // release a view.
    for (View* v : moving)
        if (norm(bodyFor(*v).velocity) > kRestSpeed) anyMoving = true;
    for (auto& b : list)
        if (b->animator_ == this && b->keepsMoving()) anyMoving = true;
    for (auto& b : list)
        if (b->animator_ == this && b->action) b->action();
    // An item can be slow for a moment without being at rest, as at the top of an arc, so one
    // moving step starts the count over.
    if (!anyMoving) {
        if (++restSteps_ >= kRestStepsToPause) pause();
    } else {
        restSteps_ = 0;
    }
}

}  // namespace qvx
