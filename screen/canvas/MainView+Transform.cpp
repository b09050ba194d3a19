// The canvas's zoom, turn and move: the transform plumbing, two-finger gestures, the limits
// applied after a gesture, and the switches between the zooming and drawing configurations.

#include "screen/canvas/MainView.h"

#include "engine/model/Drawing.h"
#include "engine/model/LayerManager.h"
#include "engine/services/NotificationNames.h"
#include "engine/services/QVXMessage.h"
#include "engine/services/QuorvixStateManager.h"
#include "engine/services/UtilClass.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/RectMath.h"
#include "platform/ui/Touch.h"
#include "screen/canvas/CanvasAnimator.h"

#include <cmath>

namespace qvx {

namespace {

constexpr int kActionZoomImage = 64;  // "ProgramAction_ZoomImage"
constexpr double kZoomHintLevel = 1.5;
// Seconds that cancelTransform and neutralizeTransform wait on the run loop between preparing the
// page and starting its animation.
constexpr double kNeutralDelay = 0.01;

QuorvixStateManager& appState() { return QuorvixStateManager::globalState(); }
int state() { return appState().getState(); }
bool inZoomState(int s) {
    return s == QVXState_ZoomingAvailable || s == QVXState_ZoomingFromNeutral || s == QVXState_ZoomingFromZoomed;
}
bool inDrawingState(int s) { return s == QVXState_DrawingActual || s == QVXState_DrawingWaiting; }

void post(const char* name, std::any object = {}) { NotificationCenter::defaultCenter().post(name, std::move(object)); }

std::string describe(Rect r) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "{{%g, %g}, {%g, %g}}", r.origin.x, r.origin.y, r.size.width, r.size.height);
    return buf;
}

Point sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }

}  // namespace

// ---------------------------------------------------------------------------- plumbing

void MainView::setTransform(const AffineTransform& t) {
    if (t == transform()) return;
    setTransformWithoutNotification(t);
    post(notifications::kTransformChanged, this);
}

// A locked view drops the request. Otherwise the drawing's active hash is marked stale and, while
// coupled, the middle view follows; the paper follows only when both coupling flags are set. The
// followers are set natively, so they neither post nor couple in turn.
void MainView::setTransformWithoutNotification(const AffineTransform& t) {
    if (transformLocked_) return;
    View::setTransform(t);
    if (Drawing* d = drawing()) d->setActiveHashIsCurrent(false);
    if (!transformsCoupled_) return;
    if (auto middle = otherView1()) middle->setTransformNative(t);
    if (backgroundTransformCoupled_) {
        if (auto paper = otherView2()) paper->setTransformNative(t);
    }
}

// Locks the page as well as caching: later moves are dropped until touchesBeganOnView,
// configureForZooming or another method clears transformLocked_.
void MainView::cacheActiveTransform() {
    transformLocked_ = true;
    syncCacheTransformToActiveTransform();
    if (backgroundTransformCoupled_) {
        if (auto paper = background()) paper->syncCacheTransformToActiveTransform();
    }
}

void MainView::setTransformLocked(bool locked) {
    transformLocked_ = locked;
    if (auto paper = background(); paper && paper.get() != this) paper->transformLocked_ = locked;
}

std::vector<std::shared_ptr<View>> MainView::transformViews() {
    std::vector<std::shared_ptr<View>> views{selfRef()};
    if (auto v = otherView1()) views.push_back(v);
    if (auto v = otherView2()) views.push_back(v);
    return views;
}

std::vector<std::shared_ptr<View>> MainView::paperViews() {
    std::vector<std::shared_ptr<View>> views;
    if (auto v = otherView2()) views.push_back(v);
    return views;
}

void MainView::animatePaperToRest() {
    // Uncoupled first, so the page's further moves no longer drag the paper along. A paper already
    // at rest returns below, which matters because touchesMovedOnView can call this on one move
    // after another.
    backgroundTransformCoupled_ = false;
    auto paper = otherView2();
    if (!paper || paper->transform().isIdentity()) return;
    AnimationOptions o;
    o.duration = kPaperRestSeconds;
    std::weak_ptr<MainView> weak = paper;
    CanvasAnimator::animate(o, paperViews(), [weak] {
        if (auto p = weak.lock()) p->setTransformNative(AffineTransform::identity());
    });
}

// Takes the bounds origin through the anchor shift, the transform and the move to the centre. For
// bounds of 400 by 800 centred at (200, 400), with a middle anchor, no superview offset and zoom
// 2, the origin goes to (-200, -400), then (-400, -800), then (-200, -400), and the size is 800 by
// 1600. The size is only scaled, so the result describes a page without rotation.
Rect MainView::getZoomRect() const {
    const Rect b = bounds();
    const Point anchor = anchorPoint();
    const Point sup = superview() ? superview()->frame().origin : Point{0, 0};
    const AffineTransform m = AffineTransform::makeTranslation(-b.size.width * anchor.x, -b.size.height * anchor.y)
                                  .concat(transform())
                                  .concat(AffineTransform::makeTranslation(center().x + std::min(sup.x, sup.y),
                                                                           center().y + std::max(sup.x, sup.y)));
    const Point origin = applyTransform(b.origin, m);
    const double z = getActualZoom();
    return makeRect(origin.x, origin.y, b.size.width * z, b.size.height * z);
}

// ---------------------------------------------------------------------------- the gesture maths

AffineTransform MainView::incrementalTransformWithTouches(const TouchSet& touches, bool lockRotate,
                                                          const View* onView) const {
    // TouchSet is ordered by identifier, the order in which the contacts landed.
    if (touches.empty() || !onView) return AffineTransform::identity();
    // A touch whose start is not on record, as after fixZoom clears touchBeginPoints_, makes the
    // whole increment the identity, so the page does not jump.
    auto begin = [&](const Touch* t) -> std::optional<Point> {
        auto it = touchBeginPoints_.find(t->identifier());
        if (it == touchBeginPoints_.end()) return std::nullopt;
        return it->second;
    };
    if (touches.size() == 1) {
        const std::optional<Point> b = begin(touches[0]);
        if (!b) return AffineTransform::identity();
        const Point c = touches[0]->locationInView(onView);
        return AffineTransform::makeTranslation(c.x - b->x, c.y - b->y);
    }
    const std::optional<Point> ob1 = begin(touches[0]), ob2 = begin(touches[1]);
    if (!ob1 || !ob2) return AffineTransform::identity();
    Point b1 = *ob1, b2 = *ob2;
    Point c1 = touches[0]->locationInView(onView), c2 = touches[1]->locationInView(onView);
    if (lockRotate) {
        // Keep the fingers' span and midpoint, along the direction they began in.
        const Point m{(c1.x + c2.x) / 2.0, (c1.y + c2.y) / 2.0};
        const double h = std::hypot(c1.x - c2.x, c1.y - c2.y) / 2.0;
        // The angle comes from the start points, the span and midpoint from the current ones. If
        // the fingers began at (100, 0) and (0, 0) and are now at (50, 100) and (50, -100), theta
        // is 0, the midpoint (50, 0) and h 100, so they are treated as (150, 0) and (-50, 0):
        // double the span, no turn.
        const float theta = std::atan2(float(b1.y - b2.y), float(b1.x - b2.x));
        const double cx = std::cos(theta), sy = std::sin(theta);
        c1 = {m.x + h * cx, m.y + h * sy};
        c2 = {m.x - h * cx, m.y - h * sy};
    }
    const Rect vb = onView->bounds();
    const Point centre{vb.origin.x + vb.size.width / 2.0, vb.origin.y + vb.size.height / 2.0};
    b1 = sub(b1, centre);
    b2 = sub(b2, centre);
    c1 = sub(c1, centre);
    c2 = sub(c2, centre);
    const Point dB = sub(b1, b2), dC = sub(c1, c2);
    const double n = dB.x * dB.x + dB.y * dB.y;
    // Start points that nearly coincide would make the divisions by n below blow up, so the
    // increment falls back to the first finger's plain move.
    if (n < 0.1) return AffineTransform::makeTranslation(c1.x - b1.x, c1.y - b1.y);
    // a and b are scale times cosine and scale times sine of the turn from dB to dC. With dB (100,
    // 0) and dC (0, 200), n is 10000, a is 0 and b is 2: a quarter turn at double size.
    const double a = (dB.x * dC.x + dB.y * dC.y) / n;
    const double b = (dB.x * dC.y - dB.y * dC.x) / n;
    AffineTransform t{a, b, -b, a, 0, 0};
    // The offset is chosen so that b1 lands on c1. The matrix already maps dB to dC, so b2 then
    // lands on c2 as well.
    t.tx = c1.x - (t.a * b1.x + t.c * b1.y);
    t.ty = c1.y - (t.b * b1.x + t.d * b1.y);
    return t;
}

// A delay line: the newest transform goes in at the front and the one shown comes out at the back.
// With a delay of five, the first five calls return activeTransform_, so nothing moves yet, and
// the sixth returns what the first one put in.
AffineTransform MainView::AddTransform(const AffineTransform& t) {
    transformCache_.push_front(t);
    if (transformCache_.size() > kTransformDelay) {
        const AffineTransform oldest = transformCache_.back();
        transformCache_.pop_back();
        return oldest;
    }
    return activeTransform_;
}

// ---------------------------------------------------------------------------- gestures

void MainView::touchesBegan(const TouchSet& touches, const Event* event) { touchesBeganOnView(touches, event, this); }

void MainView::touchesBeganOnView(const TouchSet& touches, const Event*, const View* onView) {
    if (!onView) return;
    transformingBegan_ = false;
    const Rect inset = rectInset(onView->bounds(), kEdgeInset, kEdgeInset);
    if (state() != QVXState_Transforming) {
        for (const Touch* t : touches) {
            if (!rectContainsPoint(inset, t->locationInView(onView))) {
                logLine("Should probably ignore %s", describe(inset).c_str());
                break;
            }
        }
    }
    post(notifications::kRequestFadeMenu);
    transformsCoupled_ = true;
    backgroundTransformCoupled_ = true;
    transformLocked_ = false;
    // A new gesture starts with an empty delay line, so it never replays an earlier one's tail.
    if (touchBeginPoints_.empty()) transformCache_.clear();
    // try_emplace keeps the start point of a touch already on record, so a finger that lands later
    // does not reset the base of those already down.
    for (const Touch* t : touches) touchBeginPoints_.try_emplace(t->identifier(), t->locationInView(onView));
    if (touchBeginPoints_.size() == 2) {
        const Point p = touchBeginPoints_.begin()->second, q = std::next(touchBeginPoints_.begin())->second;
        // A short starting span makes the zoom jumpy: fingers that start 10 points apart double
        // the page by spreading another 10. Such a pinch is dropped, and touchesMovedOnView does
        // nothing while ignoreTouches_ is set.
        if (std::hypot(p.x - q.x, p.y - q.y) < kMinPinchSpan) {
            ignoreTouches_ = true;
            touchBeginPoints_.clear();
        }
    }
}

void MainView::touchesMovedOnView(const TouchSet& touches, const Event*, const View* onView) {
    if (ignoreTouches_ || !onView) return;
    if (inDrawingState(state())) configureForZooming();
    // Read after configureForZooming, which may just have taken the app from a drawing state to
    // QVXState_ZoomingAvailable; an earlier reading would be out of date.
    const int s = state();
    const bool transforming = s == QVXState_Transforming;
    if (touches.size() >= 3) return;
    if (touches.size() == 1 && !transforming) return;
    if (touches.empty() || transformLocked_) return;
    const double z = getActualZoom();
    if (z > 1.0 && inZoomState(s)) {
        transformsCoupled_ = true;
        backgroundTransformCoupled_ = true;
    } else if (z < 1.0) {
        animatePaperToRest();
    }
    // While the page itself moves the paper stays where it is.
    if (transforming) animatePaperToRest();
    // The increment spans the gesture from its start points to the current positions, so it is
    // applied to activeTransform_ and not to the transform on screen, where each move would count
    // the earlier ones again. Rotation is locked except in QVXState_Transforming.
    const AffineTransform inc = incrementalTransformWithTouches(touches, !transforming, onView);
    const AffineTransform shown = AddTransform(activeTransform_.concat(inc));
    // While the delay line fills, AddTransform answers activeTransform_, so the zoom circle and
    // the state change below wait for the first real step.
    if (shown == activeTransform_) return;
    if (!transformingBegan_) {
        transformingBegan_ = true;
        QVXMessage::RequestZoomCircle();
        // The zoom before this step decides the state. At exactly 1 the gesture counts as one from
        // neutral, which checkEnterTransformMode later requires.
        if (!transforming) appState().setState(z > 1.0 ? QVXState_ZoomingFromZoomed : QVXState_ZoomingFromNeutral);
    }
    setTransform(shown);
}

void MainView::updateOriginalTransformForTouches(const TouchSet& touches, bool lockRotate, const View* onView) {
    if (!inDrawingState(state())) transformLocked_ = false;
    if (!touches.empty()) {
        const AffineTransform inc = incrementalTransformWithTouches(touches, lockRotate, onView);
        const Point up = applyTransform({0, 1}, inc);
        if (std::hypot(up.x, up.y) < 3.0) setTransform(AddTransform(activeTransform_.concat(inc)));
    }
    // The page settles where the fingers left it: the newest transform of the delay line, not
    // the one shown five moves behind.
    if (!transformCache_.empty()) setTransform(transformCache_.front());
    syncCacheTransformToActiveTransform();
}

void MainView::endGesture(const TouchSet& touches, bool cancelled, const View* onView) {
    post(notifications::kRequestRestoreMenu);
    // A cancelled gesture is settled even while touches are ignored, though not in the gallery;
    // one that ends normally is settled only when touches are not ignored.
    const bool run = cancelled ? state() != QVXState_ViewingGallery : !ignoreTouches_;
    if (run) {
        const bool transforming = state() == QVXState_Transforming;
        if (transforming) {
            QVXMessage::RequestCommitTransform();
            QVXMessage::RequestCommitTransform();
            QVXMessage::DismissZoomCircle();
        }
        updateOriginalTransformForTouches(touches, !transforming, onView);
    }
    // The start points may go only now, after updateOriginalTransformForTouches has measured its
    // increment from them.
    for (const Touch* t : touches) touchBeginPoints_.erase(t->identifier());
    // Lifting every finger ends an ignored gesture, unless a zoom fix is holding touches off.
    const bool fixRunning = fixingZoom_ || (zoomFixAnimator_ && zoomFixAnimator_->isRunning());
    if (touchBeginPoints_.empty() && (run || !fixRunning)) ignoreTouches_ = false;
    if (!run) return;
    touchesDone();
    handleZoomHints();
}

void MainView::touchesEndedOnView(const TouchSet& touches, const Event*, const View* onView) {
    endGesture(touches, false, onView);
}

void MainView::touchesCancelledOnView(const TouchSet& touches, const Event*, const View* onView) {
    endGesture(touches, true, onView);
}

void MainView::touchesDone() {
    // Tested before anything else because it depends on QVXState_ZoomingFromNeutral, which the
    // next step overwrites. Returning here also keeps potentiallyFixZoom from pushing the shrunken
    // page straight back to full size.
    if (checkEnterTransformMode()) {
        post(notifications::kBeginTransform);
        QVXMessage::HideMenu();
        return;
    }
    if (inZoomState(state())) appState().setState(QVXState_ZoomingAvailable);
    potentiallyFixZoom();
}

void MainView::handleZoomHints() {
    const double z = getActualZoom();
    appState().setZoomLevel(z);
    QVXMessage::RequestAHintMessage(QVXState_ZoomingAvailable);
    if (z > kZoomHintLevel) QVXMessage::BroadcastQuorvixActionOccurred(kActionZoomImage);
}

// ---------------------------------------------------------------------------- limits

bool MainView::checkEnterTransformMode() const {
    const double z = getActualZoom();
    if (z == 1.0) return false;
    // Only a gesture that began at neutral qualifies. One that began zoomed in carries
    // QVXState_ZoomingFromZoomed, so it is sent to fixZoom even when it ends very small.
    return z < kTransformModeZoom && state() == QVXState_ZoomingFromNeutral;
}

void MainView::runFinishedTransformBlock() {
    if (finishedTransformBlock_) {
        FinishedTransformBlock block = finishedTransformBlock_;  // the block may replace itself
        block();
    }
}

void MainView::potentiallyFixZoom() {
    transformCache_.clear();
    // A running fix is left to finish; touches stay ignored until its completion clears the flag.
    if (zoomFixAnimator_ && zoomFixAnimator_->isRunning()) {
        ignoreTouches_ = true;
        return;
    }
    if (state() == QVXState_Transforming) return;
    if (getActualZoom() > kMaxZoom) pushbackzoom();
    else if (zoomNeedsFixing()) fixZoom();
    else runFinishedTransformBlock();
}

void MainView::pushbackzoom() {
    const double z = getActualZoom();
    if (z == 1.0 || z == 0.0) return;
    transformLocked_ = false;
    AnimationOptions o;
    o.duration = kPushBackSeconds;
    std::weak_ptr<bool> alive = alive_;
    // The factor kMaxZoom / z brings the zoom exactly to the limit: were the limit 8 and z 16, it
    // would be 0.5. Because the scale is concatenated after the current transform, the page's
    // offset shrinks by the same factor.
    CanvasAnimator::animate(
        o, transformViews(), [this, z] { setTransform(transform().concat(AffineTransform::makeScale(kMaxZoom / z, kMaxZoom / z))); },
        [this, alive](bool) {
            if (alive.expired()) return;
            syncCacheTransformToActiveTransform();
            appState().setState(QVXState_ZoomingAvailable);
            ignoreTouches_ = false;
            runFinishedTransformBlock();
        });
}

bool MainView::zoomNeedsFixing() const {
    if (transform().isIdentity()) return false;
    const double z = getActualZoom();
    if (z < 1.0) return state() != QVXState_Transforming;
    const Rect r = getZoomRect();
    const Size screen = UtilClass::screenSizePotraitInPoints();
    const double W = screen.width, H = screen.height;
    // A horizontal gap on either side needs fixing. On a screen 400 wide, a page at x -100 with
    // width 450 ends at 350 and leaves 50 points bare, so the answer is true.
    if (r.origin.x > 0 || r.origin.x + r.size.width < W) return true;
    // Vertically a gap counts only when the page runs past the opposite edge. A page lying wholly
    // between top and bottom may stay there, since no shift could cover both gaps.
    if (r.origin.y > 0 && r.origin.y + r.size.height > H) return true;
    if (r.origin.y < 0 && r.origin.y + r.size.height < H) return true;
    return false;
}

PropertyAnimator& MainView::getZoomAnimator() {
    if (!zoomFixAnimator_) {
        AnimationOptions o;
        o.duration = kZoomFixSeconds;
        o.dampingRatio = kZoomFixDamping;
        std::vector<std::weak_ptr<View>> views;
        for (const auto& v : transformViews()) views.push_back(v);
        zoomFixAnimator_ = std::make_unique<PropertyAnimator>(o, std::move(views));
    }
    return *zoomFixAnimator_;
}

void MainView::zoomFixEnded() {
    syncCacheTransformToActiveTransform();
    fixingZoom_ = false;
    ignoreTouches_ = false;
    appState().setState(QVXState_ZoomingAvailable);
    runFinishedTransformBlock();
}

void MainView::fixZoom(bool) {
    const double z = getActualZoom();
    if (z >= 1.0 && transform().isIdentity()) return;  // nothing to fix
    fixingZoom_ = true;
    ignoreTouches_ = true;
    // Fingers still down lose their start points, so they cannot steer the page from an outdated
    // base while or after the fix moves it.
    touchBeginPoints_.clear();
    std::function<void()> changes;
    std::function<void(bool)> end;
    std::weak_ptr<bool> alive = alive_;
    if (z < 1.0) {
        changes = [this] {
            appState().setState(QVXState_PushingToNeutral);
            transformLocked_ = false;
            setTransform(AffineTransform::identity());
        };
        end = [this, alive](bool) {
            if (alive.expired()) return;
            appState().setState(QVXState_ZoomingAvailable);
            syncCacheTransformToActiveTransform();
            ignoreTouches_ = false;
            runFinishedTransformBlock();
            fixingZoom_ = false;
            transformLocked_ = false;
            setTransform(AffineTransform::identity());
        };
    } else {
        changes = [this] {
            const Size screen = UtilClass::screenSizePotraitInPoints();
            const double W = screen.width, H = screen.height;
            const Rect S = makeRect(0, 0, W, H);
            const Rect r = getZoomRect();
            const bool inside = rectContainsRect(S, r);
            appState().setState(QVXState_PushingToNeutral);
            transformLocked_ = false;
            double dx = rectGetMidX(S) - rectGetMidX(r);
            double dy = rectGetMidY(S) - rectGetMidY(r);
            const double rx2 = r.origin.x + r.size.width, ry2 = r.origin.y + r.size.height;
            if (inside) {
                logLine("Fully contained center it");
            } else if (UtilClass::aspectMatch(actualFrameSize(), screen)) {
                // For a screen-shaped page the bounds serve as the screen's extent. With bounds
                // 400 wide and a page from -500 to 300, R is -100 and dx is 100, which brings the
                // right edge to 400. A page from 50 to 850 has a positive R and gets dx -50
                // instead.
                const double R = rx2 - bounds().size.width;
                dx = R < 0 ? -R : (r.origin.x > 0 ? -r.origin.x : 0);
                const double B = ry2 - bounds().size.height;
                dy = B < 0 ? -B : (r.origin.y > 0 ? -r.origin.y : 0);
            } else {
                logLine("Need to deal with this");
                // Works out the shift for one axis from the page's two edges. With an extent of
                // 400, edges 50 and 450 give -50, edges 50 and 350 give the centring shift, and
                // edges -200 and 300 give 100. A page that covers the extent, such as -50 to 450,
                // gives 0 and stays put.
                auto axis = [](double lo, double hi, double extent, double centring) {
                    if (lo > 0 && hi > extent) return -lo;
                    if (lo > 0 && hi < extent) return centring;
                    if (lo < 0 && hi < extent) return extent - hi;
                    return 0.0;
                };
                dx = axis(r.origin.x, rx2, W, dx);
                dy = axis(r.origin.y, ry2, H, dy);
            }
            setTransform(transform().concat(AffineTransform::makeTranslation(dx, dy)));
        };
        end = [this, alive](bool) {
            if (!alive.expired()) zoomFixEnded();
        };
    }
    PropertyAnimator& animator = getZoomAnimator();
    animator.addAnimations(std::move(changes));
    // A running animator takes the new changes but no second completion; the one added when it
    // started still ends the fix. Adding another would run the finishing steps twice.
    if (animator.isRunning()) return;
    animator.addCompletion(std::move(end));
    animator.startAnimation();
}

void MainView::pushZoomToNeutral() {
    if (getActualZoom() == 1.0) return;
    transformLocked_ = false;
    AnimationOptions o;
    o.duration = kPushBackSeconds;
    std::weak_ptr<bool> alive = alive_;
    CanvasAnimator::animate(o, transformViews(), [this] { setTransform(activeTransform_); },
                            [this, alive](bool) {
                                if (alive.expired()) return;
                                appState().setState(QVXState_ZoomingAvailable);
                                logLine("PushZoomToNeutral ignoreTouches:NO");
                                ignoreTouches_ = false;
                            });
}

// ---------------------------------------------------------------------------- configurations

void MainView::configureForZooming() {
    if (zoomFixAnimator_ && zoomFixAnimator_->isRunning()) return;
    transformLocked_ = false;
    // Paired with drawingActive(true) at the end, so the transform, the scratch context and the
    // state are switched while the canvas is inactive.
    drawingActive(false);
    const AffineTransform c = activeTransform_;
    transformsCoupled_ = true;
    backgroundTransformCoupled_ = true;
    setTransform(c);
    if (drawingQueue_) redraw();
    if (Drawing* d = drawing()) {
        if (LayerManager* layers = d->layer_manager()) {
            if (BitmapContext* top = layers->getTopContext()) d->buildPrimaryScratchContext(c, top);
        }
    }
    appState().setState(QVXState_ZoomingAvailable);
    setNeedsDisplay();
    drawingActive(true);
}

void MainView::rebuildScratchForIdentity() {
    Drawing* d = drawing();
    if (!d) return;
    if (BitmapContext* layer0 = d->primarycontext()) d->buildPrimaryScratchContext(AffineTransform::identity(), layer0);
}

void MainView::commitTransform() {
    if (controller_) controller_->freeGallery();
    transformCache_.clear();
    // The drawing has to commit while the view still carries the transform. Resetting the page to
    // the identity first would leave it nothing to apply.
    if (Drawing* d = drawing()) d->commitTransform(this);
    transformLocked_ = false;
    setTransform(AffineTransform::identity());
    cacheActiveTransform();
    // The reset above marked the active hash as not current, and the layer's content has just been
    // committed, so the hash is rebuilt from the layer before drawing resumes.
    if (Drawing* d = drawing()) d->refreshActiveHashFromLayer();
    rebuildScratchForIdentity();
    appState().setState(QVXState_DrawingWaiting);
    setNeedsDisplay();
    if (Drawing* d = drawing()) d->setDirty(true);
}

void MainView::cancelTransform(double duration, std::function<void(bool)>) {
    appState().setState(QVXState_CancelingTransform);
    transformCache_.clear();
    transformLocked_ = false;
    // The cancel runs in two steps: the page first returns to activeTransform_ without a
    // notification, then, after kNeutralDelay, it is animated to the identity. The completion
    // locks the page again.
    setTransformWithoutNotification(activeTransform_);
    rebuildScratchForIdentity();
    setNeedsDisplay();
    std::weak_ptr<bool> alive = alive_;
    RunLoop::main().performAfter(kNeutralDelay, this, [this, alive, duration] {
        if (alive.expired()) return;
        AnimationOptions o;
        o.duration = duration;
        CanvasAnimator::animate(o, transformViews(), [this] { setTransform(AffineTransform::identity()); },
                                [this, alive](bool) {
                                    if (alive.expired()) return;
                                    appState().setState(QVXState_ZoomingAvailable);
                                    transformLocked_ = true;
                                    cacheActiveTransform();
                                    QVXMessage::DismissTransformCommit();
                                });
    });
}

void MainView::neutralizeTransform(double duration, std::function<void(bool)> completion) {
    transformLocked_ = false;
    // The page jumps to rest in the model at once; the screen keeps the old look until the
    // animation shows the way there.
    const AffineTransform shownBefore = presentedTransform();
    setTransformWithoutNotification(AffineTransform::identity());
    if (!(shownBefore == transform())) presentation().transform = shownBefore;
    rebuildScratchForIdentity();
    setNeedsDisplay();
    std::weak_ptr<bool> alive = alive_;
    RunLoop::main().performAfter(kNeutralDelay, this, [this, alive, duration, completion = std::move(completion)] {
        // If the view is gone before the delay ends, neither the animation nor the caller's
        // completion runs, so callers cannot count on being called back.
        if (alive.expired()) return;
        AnimationOptions o;
        o.duration = duration;
        // Only this view is animated; the middle view and the paper, if coupled, already took the
        // identity from setTransformWithoutNotification above.
        std::vector<std::shared_ptr<View>> views{selfRef()};
        CanvasAnimator::animate(o, views, [this] { setTransform(AffineTransform::identity()); }, completion);
    });
}

}  // namespace qvx
