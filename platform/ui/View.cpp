/*
 * Implements the basic view: its place in the tree, its geometry, hit testing, drawing into a
 * backing store and layout. A parent owns its subviews through shared pointers, while superview_
 * is a plain back pointer that attach, detachFromSuperview and the destructor keep in step.
 * Setters mostly store a value and raise a flag or grow a dirty rect; layoutIfNeeded,
 * displayIfNeeded and the take methods do the work or hand over the change later. The frame is not
 * stored but derived from bounds, anchor, transform and center. Later entries of subviews_ lie in
 * front, which ordering and hit testing both rely on.
 */
#include "platform/ui/View.h"

#include "platform/foundation/Log.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ImageContext.h"
#include "platform/graphics/RectMath.h"
#include "platform/ui/InterfaceValues.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <typeindex>
#include <unordered_set>

namespace qvx {

// A null frame counts as an empty one at the origin. With an anchor of (0.5, 0.5), the frame (10,
// 20, 100, 40) gives the bounds (0, 0, 100, 40) and the center (60, 40).
View::View(Rect frame) {
    frame = rectStandardized(frame.isNull() ? Rect{} : frame);
    bounds_ = Rect{{0, 0}, frame.size};
    center_ = {frame.origin.x + frame.size.width * anchor_.x,
               frame.origin.y + frame.size.height * anchor_.y};
    // A view that draws shows its content once it first appears.
    needsDisplay_ = bounds_;
}

// Subviews and constraints may live on through other shared pointers, so their plain pointers back
// to this view are cleared.
View::~View() {
    detachGestureRecognizers();
    for (auto& sub : subviews_) sub->superview_ = nullptr;
    for (auto& c : constraints_) c->setHolder(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Tree

void View::addSubview(std::shared_ptr<View> view) {
    if (!view) return;
    // A view that is already here just moves to the front, without the callbacks for a change of
    // superview.
    if (view->superview_ == this) {
        bringSubviewToFront(view.get());
        return;
    }
    attach(std::move(view), subviews_.size());
}

// For a view that is already a subview, the index counts in the list after the view has been taken
// out. An index past the end means the front.
void View::insertSubviewAt(std::shared_ptr<View> view, std::size_t index) {
    if (!view) return;
    if (view->superview_ == this) {
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        subviews_.erase(it);
        subviews_.insert(subviews_.begin() + std::ptrdiff_t(std::min(index, subviews_.size())), view);
        view->appearanceChanged();
        return;
    }
    attach(std::move(view), index);
}

void View::insertSubviewAbove(std::shared_ptr<View> view, const View* sibling) {
    // A sibling that is null or belongs to another parent gives -1, and the view then goes in
    // front of all the others.
    const int i = sibling && sibling->superview_ == this ? sibling->indexInSuperview() : -1;
    if (i < 0) return addSubview(std::move(view));
    // When the view is already a subview below the sibling, removing it shifts the sibling down.
    const int own = view && view->superview_ == this ? view->indexInSuperview() : -1;
    insertSubviewAt(std::move(view), std::size_t(own >= 0 && own < i ? i : i + 1));
}

void View::insertSubviewBelow(std::shared_ptr<View> view, const View* sibling) {
    const int i = sibling && sibling->superview_ == this ? sibling->indexInSuperview() : -1;
    // Without a usable sibling the view goes to the very back.
    if (i < 0) return insertSubviewAt(std::move(view), 0);
    const int own = view && view->superview_ == this ? view->indexInSuperview() : -1;
    // In [A, B, C], moving A below C finds C at 2 and A at 0. Taking A out shifts C to 1, so A is
    // inserted at 2 - 1 = 1, which gives [B, A, C].
    insertSubviewAt(std::move(view), std::size_t(own >= 0 && own < i ? i - 1 : i));
}

// Common path for a view that comes from another parent or from none. The view hears
// willMoveToSuperview before anything changes, and didMoveToSuperview once both sides of the link
// are set.
void View::attach(std::shared_ptr<View> view, std::size_t index) {
    // Adding an ancestor below its own descendant would close a loop, and walks such as window()
    // and isDescendantOf would then never end.
    if (view.get() == this || isDescendantOf(view.get())) {
        logLine("view: refused to add a view inside itself");
        return;
    }
    // Read before the old link is cut, because window() finds its answer by climbing to the root.
    Window* oldWindow = view->window();
    view->willMoveToSuperview(this);
    if (view->superview_) view->detachFromSuperview();
    // Clamped after the detach and the callbacks, since these can change the length of the list.
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + std::ptrdiff_t(index), view);
    view->superview_ = this;
    view->appearanceChanged();
    didAddSubview(view.get());
    view->didMoveToSuperview();
    // A move within one window changes the superview only, so the window callbacks are left out.
    if (view->window() != oldWindow) view->propagateWindowChange();
}

void View::removeFromSuperview() {
    if (!superview_) return;
    // The parent may hold the last shared pointer, so this one keeps the view alive through the
    // callbacks after the detach. The view must be owned by a shared pointer, otherwise
    // shared_from_this throws.
    auto keep = shared_from_this();
    Window* oldWindow = window();
    willMoveToSuperview(nullptr);
    detachFromSuperview();
    didMoveToSuperview();
    // A subtree that was in no window before has no window change to report.
    if (oldWindow) propagateWindowChange();
}

// Cuts the link on both sides; the caller makes sure that there is a superview. Window, rendered
// rects and first responder are dealt with while the link still stands, because window() needs it
// to reach the root.
void View::detachFromSuperview() {
    View* parent = superview_;
    parent->willRemoveSubview(this);
    // What this subtree showed must be painted over.
    if (Window* w = window()) {
        Rect old = Rect::null();
        // Subviews can show outside their parent's bounds, so the rendered rects of the whole
        // subtree are joined, not just this view's own.
        std::vector<View*> stack{this};
        while (!stack.empty()) {
            View* v = stack.back();
            stack.pop_back();
            old = rectUnion(old, v->renderedRect_);
            for (auto& s : v->subviews_) stack.push_back(s.get());
        }
        w->addDirtyScreenRect(old);
    }
    // Must follow the union above, which reads the rects that are reset here.
    forgetRenderedRects();
    // A responder that leaves the screen stops being the first responder.
    if (Responder* first = Responder::firstResponder()) {
        // isDescendantOf counts a view as its own descendant, so this also covers the detached
        // view itself being first responder.
        if (auto* v = dynamic_cast<View*>(first); v && v->isDescendantOf(this)) first->resignFirstResponder();
    }
    // Constraints of the old superview that place this view go with the move.
    auto& cs = parent->constraints_;
    for (auto it = cs.begin(); it != cs.end();) {
        if ((*it)->firstItem() == this || (*it)->secondItem() == this) {
            (*it)->setHolder(nullptr);
            it = cs.erase(it);
        } else {
            ++it;
        }
    }
    auto it = std::find_if(parent->subviews_.begin(), parent->subviews_.end(),
                           [this](const auto& p) { return p.get() == this; });
    auto keep = *it;  // stays alive until the bookkeeping is done
    parent->subviews_.erase(it);
    superview_ = nullptr;
}

// Without this, a subtree added again elsewhere would still carry the screen rects of its old
// place. The dirty flag makes it count as changed.
void View::forgetRenderedRects() {
    renderedRect_ = Rect::null();
    appearanceDirty_ = true;
    for (auto& s : subviews_) s->forgetRenderedRects();
}

// Parents hear of the change before their subviews. The copied list keeps the loop valid and the
// subviews alive if a callback adds or removes views.
void View::propagateWindowChange() {
    didMoveToWindow();
    auto subs = subviews_;
    for (auto& s : subs) s->propagateWindowChange();
}

void View::bringSubviewToFront(const View* subview) {
    const int i = subview ? subview->indexInSuperview() : -1;
    // The index was looked up in the view's own superview, so it means something here only if that
    // superview is this view.
    if (i < 0 || subview->superview_ != this) return;
    auto v = subviews_[std::size_t(i)];
    subviews_.erase(subviews_.begin() + i);
    subviews_.push_back(v);
    v->appearanceChanged();
}

void View::sendSubviewToBack(const View* subview) {
    const int i = subview ? subview->indexInSuperview() : -1;
    if (i < 0 || subview->superview_ != this) return;
    auto v = subviews_[std::size_t(i)];
    subviews_.erase(subviews_.begin() + i);
    subviews_.insert(subviews_.begin(), v);
    v->appearanceChanged();
}

// An index out of range leaves the order as it is.
void View::exchangeSubviews(std::size_t first, std::size_t second) {
    if (first >= subviews_.size() || second >= subviews_.size()) return;
    std::swap(subviews_[first], subviews_[second]);
    subviews_[first]->appearanceChanged();
    subviews_[second]->appearanceChanged();
}

int View::indexInSuperview() const {
    if (!superview_) return -1;
    const auto& s = superview_->subviews_;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i].get() == this) return int(i);
    return -1;
}

// A view counts as a descendant of itself.
bool View::isDescendantOf(const View* ancestor) const {
    if (!ancestor) return false;
    for (const View* v = this; v; v = v->superview_)
        if (v == ancestor) return true;
    return false;
}

// Searches depth first, starting with this view and going from back to front, so the first match
// in that order wins among equal tags.
View* View::viewWithTag(std::int64_t tag) {
    if (tag_ == tag) return this;
    for (auto& s : subviews_)
        if (View* found = s->viewWithTag(tag)) return found;
    return nullptr;
}

View* View::rootView() {
    View* v = this;
    while (v->superview_) v = v->superview_;
    return v;
}

Window* View::window() const {
    const View* v = this;
    while (v->superview_) v = v->superview_;
    // The root need not be a window: a tree that is not in one yields null.
    return dynamic_cast<Window*>(const_cast<View*>(v));
}

// ---------------------------------------------------------------------------------------------
// Geometry

namespace {

// Moves the anchor to the origin, applies the transform there, then moves the anchor to the
// center, so rotation and scaling turn about the anchor. With bounds (0, 0, 100, 40), anchor (0.5,
// 0.5), center (60, 40) and no transform, the point (0, 0) goes to (-50, -20) and then to (10,
// 20). A bounds origin of (0, 30) puts the point (0, 30) there instead, which scrolls the content
// while the frame stays.
AffineTransform toSuperview(Rect bounds, Point anchor, const AffineTransform& t, Point center) {
    return AffineTransform::makeTranslation(-bounds.origin.x - anchor.x * bounds.size.width,
                                            -bounds.origin.y - anchor.y * bounds.size.height)
        .concat(t)
        .concat(AffineTransform::makeTranslation(center.x, center.y));
}

}  // namespace

AffineTransform View::transformToSuperview() const {
    return toSuperview(bounds_, anchor_, transform_, center_);
}

// Same mapping with the presented bounds, transform and center in place of the stored ones. The
// anchor has no presented value.
AffineTransform View::presentedTransformToSuperview() const {
    return toSuperview(presentedBounds(), anchor_, presentedTransform(), presentedCenter());
}

Rect View::frame() const { return rectApplyAffineTransform(bounds_, transformToSuperview()); }

void View::setFrame(Rect frame) {
    if (frame.isNull()) return;
    frame = rectStandardized(frame);
    if (!std::isfinite(frame.origin.x) || !std::isfinite(frame.origin.y) ||
        !std::isfinite(frame.size.width) || !std::isfinite(frame.size.height)) {
        logLine("view: ignored a frame that is not finite");
        return;
    }
    const Point c{frame.origin.x + frame.size.width * anchor_.x,
                  frame.origin.y + frame.size.height * anchor_.y};
    // The bounds origin is kept, so a scrolled view keeps its offset when it gets a new frame.
    setBounds(Rect{bounds_.origin, frame.size});
    setCenter(c);
}

void View::setBounds(Rect bounds) {
    if (bounds.isNull()) return;
    bounds = rectStandardized(bounds);
    if (bounds == bounds_) return;
    // The hook runs before the new value is stored, here and in the other setters that call it, so
    // it can still read the old one. Setting an equal value returns earlier and does not reach it.
    if (animatableChangeHook) animatableChangeHook(*this);
    const Size oldSize = bounds_.size;
    bounds_ = bounds;
    appearanceChanged();
    // A change of the origin alone is scrolling: subviews keep their frames and no layout is
    // requested. For a new size, the subviews are adjusted from the old size first, before layout
    // is marked as due.
    if (oldSize.width != bounds.size.width || oldSize.height != bounds.size.height) {
        resizeSubviews(oldSize);
        setNeedsLayout();
        if (store_ || !drawsNothing_) setNeedsDisplay();
        boundsSizeDidChange(oldSize);
    }
}

void View::setCenter(Point center) {
    if (!std::isfinite(center.x) || !std::isfinite(center.y)) return;
    if (center == center_) return;
    if (animatableChangeHook) animatableChangeHook(*this);
    center_ = center;
    appearanceChanged();
}

// The center stays, so the view itself shifts. For a 100 x 40 view with center (60, 40) and no
// transform, going from anchor (0.5, 0.5) to (0, 0) moves the frame's origin from (10, 20) to (60,
// 40).
void View::setAnchorPoint(Point anchor) {
    anchor_ = anchor;
    appearanceChanged();
}

void View::setTransform(const AffineTransform& transform) {
    if (transform == transform_) return;
    if (animatableChangeHook) animatableChangeHook(*this);
    transform_ = transform;
    appearanceChanged();
}

// Adjusts direct subviews; deeper ones follow because setFrame on a subview leads to its own
// setBounds.
void View::resizeSubviews(Size oldSize) {
    if (!autoresizesSubviews_) return;
    const double dw = bounds_.size.width - oldSize.width;
    const double dh = bounds_.size.height - oldSize.height;
    for (auto& s : subviews_) {
        const std::uint32_t m = s->autoresizingMask_;
        if (m == AutoresizingNone) continue;
        Rect f = s->frame();
        // The change is shared equally by the flexible parts of each axis.
        auto share = [](std::uint32_t mask, std::uint32_t lead, std::uint32_t size,
                         std::uint32_t trail, double delta, double& origin, double& extent) {
            const int n = ((mask & lead) ? 1 : 0) + ((mask & size) ? 1 : 0) + ((mask & trail) ? 1 : 0);
            if (n == 0) return;
            // When the width grows from 100 to 130 and the left margin and the width are flexible,
            // each gets 30 / 2 = 15, so the subview moves right by 15 and widens by 15. A flexible
            // trailing margin takes its share simply by nothing being added for it.
            const double part = delta / n;
            if (mask & lead) origin += part;
            if (mask & size) extent = std::max(0.0, extent + part);
        };
        share(m, AutoresizingFlexibleLeftMargin, AutoresizingFlexibleWidth,
              AutoresizingFlexibleRightMargin, dw, f.origin.x, f.size.width);
        share(m, AutoresizingFlexibleTopMargin, AutoresizingFlexibleHeight,
              AutoresizingFlexibleBottomMargin, dh, f.origin.y, f.size.height);
        s->setFrame(f);
    }
}

// Maps this view's space to that of the given view by way of the root, or to the root's space for
// null. In each loop the inner transform is applied first, and the root's own transform is left
// out because it cancels within one tree.
AffineTransform View::transformToView(const View* view) const {
    if (view == this) return AffineTransform::identity();
    AffineTransform up;  // this -> its root
    const View* root = this;
    for (; root->superview_; root = root->superview_) up = up.concat(root->transformToSuperview());
    if (!view) return up;
    AffineTransform other;  // view -> its root
    const View* otherRoot = view;
    for (; otherRoot->superview_; otherRoot = otherRoot->superview_)
        other = other.concat(otherRoot->transformToSuperview());
    if (root != otherRoot) {
        // Separate trees meet in the space the roots are placed in (the screen, for windows).
        up = up.concat(root->transformToSuperview());
        other = other.concat(otherRoot->transformToSuperview());
    }
    // Goes up from this view and then down into the other one, which is why the second chain is
    // inverted.
    return up.concat(other.inverted());
}

Point View::convertPointToView(Point p, const View* view) const {
    return applyTransform(p, transformToView(view));
}

Point View::convertPointFromView(Point p, const View* view) const {
    // A null view stands for the root's space, so there is no view to ask and the upward transform
    // is inverted instead.
    if (!view) return applyTransform(p, transformToView(nullptr).inverted());
    return view->convertPointToView(p, this);
}

Rect View::convertRectToView(Rect r, const View* view) const {
    return rectApplyAffineTransform(r, transformToView(view));
}

Rect View::convertRectFromView(Rect r, const View* view) const {
    if (!view) return rectApplyAffineTransform(r, transformToView(nullptr).inverted());
    return view->convertRectToView(r, this);
}

// ---------------------------------------------------------------------------------------------
// Appearance

void View::setAlpha(double alpha) {
    if (!std::isfinite(alpha)) return;
    // Clamping comes before the comparison, so setting 1.4 on a view with alpha 1 changes nothing.
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (alpha == alpha_) return;
    if (animatableChangeHook) animatableChangeHook(*this);
    alpha_ = alpha;
    appearanceChanged();
}

void View::setHidden(bool hidden) {
    if (hidden == hidden_) return;
    hidden_ = hidden;
    appearanceChanged();
}

void View::setBackgroundColor(std::optional<Color> color) {
    if (animatableChangeHook) animatableChangeHook(*this);
    background_ = color;
    appearanceChanged();
}

std::optional<Color> View::presentedBackgroundColor() const {
    if (presentation_.backgroundColor) return presentation_.backgroundColor;
    return background_;
}

// The nearest view with its own tint wins, starting with this one; without one up to the root, a
// fixed blue is used.
Color View::tintColor() const {
    for (const View* v = this; v; v = v->superview_)
        if (v->tint_) return *v->tint_;
    return Color(0.0, 0.478, 1.0, 1.0);
}

void View::setTintColor(std::optional<Color> color) {
    tint_ = color;
    appearanceChanged();
    setNeedsDisplay();
}

bool View::clipsToBounds() const { return layer().masksToBounds(); }
void View::setClipsToBounds(bool on) { layer().setMasksToBounds(on); }

void View::setContentMode(ContentMode mode) {
    contentMode_ = mode;
    appearanceChanged();
}

double View::contentScaleFactor() const { return Screen::main().scale(); }

// The layer is made on first use, so even a plain query such as clipsToBounds creates it.
ViewLayer& View::layer() {
    if (!layer_) layer_ = makeLayer();
    return *layer_;
}

const ViewLayer& View::layer() const { return const_cast<View*>(this)->layer(); }

std::unique_ptr<ViewLayer> View::makeLayer() { return std::make_unique<ViewLayer>(*this); }

void View::appearanceChanged() { appearanceDirty_ = true; }

// Reading clears the flag, so a change is reported to one caller once.
bool View::takeAppearanceChange() {
    const bool d = appearanceDirty_;
    appearanceDirty_ = false;
    return d;
}

// Hands over the area redrawn since the last call and starts again from null.
Rect View::takeDisplayedRect() {
    const Rect r = displayed_;
    displayed_ = Rect::null();
    return r;
}

// ---------------------------------------------------------------------------------------------
// Interaction

View* View::hitTest(Point p, const Event* event) {
    if (hidden_ || !userInteraction_ || alpha_ < 0.01) return nullptr;
    if (!pointInside(p, event)) return nullptr;
    // Front-most subviews come first, so where siblings overlap the one on top gets the touch.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        View* sub = it->get();
        const Point q = sub->convertPointFromView(p, this);
        if (View* hit = sub->hitTest(q, event)) return hit;
    }
    return this;
}

bool View::pointInside(Point p, const Event*) const { return rectContainsPoint(bounds_, p); }

// A view with a controller passes to the controller first, not straight to its superview.
Responder* View::nextResponder() const {
    if (controller_) return controller_;
    return superview_;
}

// ---------------------------------------------------------------------------------------------
// Drawing

void View::drawRect(Rect) { inDefaultDraw_ = true; }

void View::setNeedsDisplay() { setNeedsDisplayInRect(bounds_); }

void View::setNeedsDisplayInRect(Rect rect) {
    if (drawsNothing_ || rect.isNull()) return;
    // Requests pile up in one rect that covers them all; it is cut to the bounds when the view is
    // displayed.
    needsDisplay_ = rectUnion(needsDisplay_, rectStandardized(rect));
}

namespace {
// Classes whose drawRect is the default one: their views never need a backing store. Learnt from
// the first view of each class that is displayed. Main thread only.
std::unordered_set<std::type_index>& classesThatDrawNothing() {
    static std::unordered_set<std::type_index> classes;
    return classes;
}
}  // namespace

void View::displayIfNeeded() {
    if (needsDisplay_.isNull() || drawsNothing_) return;
    // typeid gives the exact class, so a subclass that draws is judged apart from its base class.
    if (classesThatDrawNothing().count(std::type_index(typeid(*this)))) {
        drawsNothing_ = true;
        needsDisplay_ = Rect::null();
        return;
    }
    const double s = contentScaleFactor();
    // The small deduction absorbs rounding noise: 100 * 1.1 comes out slightly above 110, and a
    // bare ceil would give 111 pixels.
    const int pw = int(std::ceil(bounds_.size.width * s - 1e-9));
    const int ph = int(std::ceil(bounds_.size.height * s - 1e-9));
    if (pw < 1 || ph < 1) {
        store_.reset();
        needsDisplay_ = Rect::null();
        return;
    }
    Rect dirty = rectIntersection(needsDisplay_, bounds_);
    // Cleared before drawRect runs, so a request made while drawing is kept for the next pass.
    needsDisplay_ = Rect::null();
    // A new store has no earlier content to keep, so the whole bounds are drawn, not just the part
    // that was marked.
    if (!store_ || store_->width() != pw || store_->height() != ph) {
        store_ = BitmapContext::create(pw, ph);
        if (!store_) {
            logLine("view: could not make a %d x %d backing store", pw, ph);
            return;
        }
        dirty = bounds_;
    }
    if (rectIsEmpty(dirty)) return;
    // Whole device pixels, so the redraw never leaves half-covered pixels behind.
    {
        // At scale 2, a dirty span from 10.3 to 15.4 points is 20.6 to 30.8 pixels, which widens
        // to 20 to 31, or 10 to 15.5 points.
        const Rect px = rectIntegral(makeRect((dirty.origin.x - bounds_.origin.x) * s,
                                              (dirty.origin.y - bounds_.origin.y) * s,
                                              dirty.size.width * s, dirty.size.height * s));
        dirty = rectIntersection(makeRect(px.origin.x / s + bounds_.origin.x,
                                          px.origin.y / s + bounds_.origin.y, px.size.width / s,
                                          px.size.height / s),
                                 bounds_);
    }
    BitmapContext& ctx = *store_;
    ctx.saveGState();
    ctx.flip();
    ctx.scale(s, s);
    // Puts the bounds origin at the store's corner, so drawRect works in the view's own
    // coordinates even when it is scrolled.
    ctx.translate(-bounds_.origin.x, -bounds_.origin.y);
    ctx.clipToRect(dirty);
    // Old pixels are wiped first, otherwise translucent drawing would build up with each redraw.
    ctx.clearRect(dirty);
    pushContext(ctx);
    inDefaultDraw_ = false;
    // A standard exception from an override is caught here so that the context stack and the
    // graphics state are still restored below.
    try {
        drawRect(dirty);
    } catch (const std::exception& e) {
        logLine("view: drawing failed: %s", e.what());
    }
    popContext();
    ctx.restoreGState();
    ++drawCount_;
    if (inDefaultDraw_) {
        // The view draws nothing of its own: it needs no backing store.
        drawsNothing_ = true;
        store_.reset();
        // Later views of this class return early in displayIfNeeded, before a store is made for
        // them.
        classesThatDrawNothing().insert(std::type_index(typeid(*this)));
        return;
    }
    displayed_ = rectUnion(displayed_, dirty);
}

// ---------------------------------------------------------------------------------------------
// Layout

void View::layoutSubviews() {}

void View::setNeedsLayout() { needsLayout_ = true; }

void View::setNeedsUpdateConstraints() { needsUpdateConstraints_ = true; }

// Works from the top down: a parent sets its subviews' frames before they lay themselves out, so
// layout they come to need is done in the same pass.
void View::layoutIfNeeded() {
    if (needsUpdateConstraints_) {
        needsUpdateConstraints_ = false;
        updateConstraints();
    }
    if (needsLayout_) {
        // Cleared before the callbacks, so a setNeedsLayout made during layout holds for the next
        // pass.
        needsLayout_ = false;
        if (controller_) controller_->viewWillLayoutSubviews();
        // Constraints come before layoutSubviews, so an override sees their result and has the
        // last word on frames.
        applyConstraints();
        layoutSubviews();
        if (controller_) controller_->viewDidLayoutSubviews();
    }
    auto subs = subviews_;
    for (auto& s : subs) s->layoutIfNeeded();
}

void View::applyConstraints() {
    // Works on a copy, so the loop stays valid if applying a constraint changes the list.
    auto cs = constraints_;
    for (auto& c : cs) c->apply();
}

// Keeps the frame's origin, not the center, so the view grows or shrinks to the right and
// downwards.
void View::sizeToFit() {
    const Size s = sizeThatFits(bounds_.size);
    const Rect f = frame();
    setFrame(Rect{f.origin, s});
}

void View::addConstraint(std::shared_ptr<LayoutConstraint> constraint) {
    if (!constraint) return;
    // A constraint has one holder at a time, so it leaves the old one first. Adding it again to
    // the same view ends at the check below without a new layout request.
    if (View* old = constraint->holder(); old && old != this) old->removeConstraint(constraint.get());
    if (std::find(constraints_.begin(), constraints_.end(), constraint) != constraints_.end()) return;
    constraint->setHolder(this);
    constraints_.push_back(std::move(constraint));
    setNeedsLayout();
}

void View::removeConstraint(const LayoutConstraint* constraint) {
    auto it = std::find_if(constraints_.begin(), constraints_.end(),
                           [&](const auto& c) { return c.get() == constraint; });
    if (it == constraints_.end()) return;
    (*it)->setHolder(nullptr);
    constraints_.erase(it);
    setNeedsLayout();
}

LayoutConstraint* View::constraintWithIdentifier(const std::string& identifier) const {
    for (const auto& c : constraints_)
        if (c->identifier() == identifier) return c.get();
    return nullptr;
}

// Constraints that mention this view may be held by an ancestor, so the walk covers the whole
// chain up to the root.
void View::deactivateOwnConstraints() {
    for (View* v = this; v; v = v->superview_)
        for (auto& c : v->constraints_)
            if (c->firstItem() == this || c->secondItem() == this) c->setActive(false);
}

// ---------------------------------------------------------------------------------------------
// Interface files

bool View::applyInterfaceProperty(const std::string& key, const Json& value) {
    if (key == "frame") setFrame(rectFromJson(value));
    else if (key == "bounds") setBounds(rectFromJson(value));
    else if (key == "center") setCenter(pointFromJson(value));
    else if (key == "anchorPoint") setAnchorPoint(pointFromJson(value));
    else if (key == "rotation") setTransform(AffineTransform::makeRotation(numberFromJson(value)));
    else if (key == "alpha") setAlpha(numberFromJson(value));
    else if (key == "hidden") setHidden(boolFromJson(value));
    else if (key == "tag") setTag(std::int64_t(numberFromJson(value)));
    else if (key == "backgroundColor") setBackgroundColor(colorFromJson(value));
    else if (key == "tintColor") setTintColor(colorFromJson(value));
    else if (key == "clipsToBounds") setClipsToBounds(boolFromJson(value));
    else if (key == "opaque") setOpaque(boolFromJson(value));
    else if (key == "contentMode") setContentMode(contentModeFromJson(value));
    else if (key == "userInteractionEnabled") setUserInteractionEnabled(boolFromJson(value));
    else if (key == "multipleTouchEnabled") setMultipleTouchEnabled(boolFromJson(value));
    else if (key == "exclusiveTouch") setExclusiveTouch(boolFromJson(value));
    else if (key == "autoresizingMask") setAutoresizingMask(std::uint32_t(numberFromJson(value)));
    else if (key == "cornerRadius") layer().setCornerRadius(numberFromJson(value));
    else if (key == "borderWidth") layer().setBorderWidth(numberFromJson(value));
    else if (key == "borderColor") layer().setBorderColor(colorFromJson(value));
    else if (key == "shadowOpacity") layer().setShadowOpacity(numberFromJson(value));
    else if (key == "shadowRadius") layer().setShadowRadius(numberFromJson(value));
    else if (key == "shadowOffset") layer().setShadowOffset(sizeFromJson(value));
    else if (key == "shadowColor") layer().setShadowColor(colorFromJson(value));
    else return Responder::applyInterfaceProperty(key, value);
    // True means that the key is known, not that the value was taken: setFrame, for one, ignores a
    // frame that is not finite.
    return true;
}

}  // namespace qvx
