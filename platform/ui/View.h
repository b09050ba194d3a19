#pragma once
// A rectangle of the screen that draws itself and holds subviews.
//
// Ownership: a view owns its subviews (shared_ptr, so a caller may keep one alive while moving
// it to another superview); the superview pointer is a back reference that the superview clears
// when it lets a subview go. Views are made with std::make_shared (View::make) and live on the
// main thread.
//
// Geometry. `bounds` is the view's own coordinate space (its origin is the point shown at the
// top-left); `center` is where the anchor point sits in the superview's bounds space; `transform`
// is applied about the anchor point (0.5, 0.5 = the middle by default). A point q of this view
// maps into the superview as center + transform(q - bounds.origin - anchor * bounds.size).
// `frame` is the axis-aligned box of the transformed bounds in the superview; setting it sets
// the size of the bounds and the center (meant for untransformed views).
//
// Drawing. A view that overrides drawRect gets a backing store at the screen scale: the first
// setNeedsDisplay makes it, and every frame the union of the rects asked for since the last
// frame is redrawn with one drawRect call (the rest of the store keeps its pixels). Background
// colour, corner radius, border, shadow and layer contents are drawn by the compositor.
//
// Values set here are the model values: they take effect at once. Animations (which show a
// value changing over time) keep what is on screen in a Presentation record beside the model.

#include "platform/foundation/Color.h"
#include "platform/foundation/Geometry.h"
#include "platform/graphics/AffineTransform.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Responder.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvx {

class BitmapContext;
class GestureRecognizer;
class LayoutConstraint;
class ViewController;
class Window;

enum class ContentMode { ScaleToFill, ScaleAspectFit, ScaleAspectFill, Redraw, Center, TopLeft };

// Which margins and sizes follow a change of the superview's size.
enum AutoresizingMask : std::uint32_t {
    AutoresizingNone = 0,
    AutoresizingFlexibleLeftMargin = 1,
    AutoresizingFlexibleWidth = 2,
    AutoresizingFlexibleRightMargin = 4,
    AutoresizingFlexibleTopMargin = 8,
    AutoresizingFlexibleHeight = 16,
    AutoresizingFlexibleBottomMargin = 32,
};

// What an animation shows instead of the model value while it runs (unset: the model value).
struct ViewPresentation {
    std::optional<double> alpha;
    std::optional<Point> center;
    std::optional<Rect> bounds;
    std::optional<AffineTransform> transform;
    std::optional<Color> backgroundColor;
    bool empty() const {
        return !alpha && !center && !bounds && !transform && !backgroundColor;
    }
};

class View : public Responder, public std::enable_shared_from_this<View> {
public:
    explicit View(Rect frame = {});
    ~View() override;

    template <class T = View, class... Args>
    static std::shared_ptr<T> make(Args&&... args) {
        return std::make_shared<T>(std::forward<Args>(args)...);
    }

    // ---- Tree
    View* superview() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    // Adds on top of the other subviews (moving it from its old superview first).
    void addSubview(std::shared_ptr<View> view);
    void insertSubviewAt(std::shared_ptr<View> view, std::size_t index);
    // Next to `sibling` (a subview of this view); on top / at the bottom when it is not one.
    void insertSubviewAbove(std::shared_ptr<View> view, const View* sibling);
    void insertSubviewBelow(std::shared_ptr<View> view, const View* sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const View* subview);
    void sendSubviewToBack(const View* subview);
    void exchangeSubviews(std::size_t first, std::size_t second);
    // The index among the superview's subviews, or -1.
    int indexInSuperview() const;
    bool isDescendantOf(const View* ancestor) const;  // true for the view itself
    // This view or the first descendant (depth first, in subview order) with the tag.
    View* viewWithTag(std::int64_t tag);
    // The window at the root of this view's tree, or null.
    Window* window() const;
    // The root of this view's tree (itself when it has no superview).
    View* rootView();
    std::shared_ptr<View> sharedFromThis() { return shared_from_this(); }

    // Hooks around tree changes.
    virtual void willMoveToSuperview(View* newSuperview) {}
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(View* subview) {}
    virtual void willRemoveSubview(View* subview) {}

    // ---- Geometry
    Rect frame() const;
    virtual void setFrame(Rect frame);
    Rect bounds() const { return bounds_; }
    virtual void setBounds(Rect bounds);
    Point center() const { return center_; }
    void setCenter(Point center);
    Point anchorPoint() const { return anchor_; }
    void setAnchorPoint(Point anchor);  // keeps the center, so the view moves
    const AffineTransform& transform() const { return transform_; }
    void setTransform(const AffineTransform& transform);

    // From this view's bounds space to its superview's.
    AffineTransform transformToSuperview() const;
    // From this view's bounds space to `view`'s (null: the root of this view's tree). Views of
    // different trees meet at their roots' spaces.
    AffineTransform transformToView(const View* view) const;
    Point convertPointToView(Point p, const View* view) const;
    Point convertPointFromView(Point p, const View* view) const;
    // The axis-aligned box of the converted rect.
    Rect convertRectToView(Rect r, const View* view) const;
    Rect convertRectFromView(Rect r, const View* view) const;

    std::uint32_t autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(std::uint32_t mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }

    // ---- Appearance
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);  // clamped to [0, 1]
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    const std::optional<Color>& backgroundColor() const { return background_; }
    void setBackgroundColor(std::optional<Color> color);
    // The tint of controls; inherited from the superview when unset.
    Color tintColor() const;
    void setTintColor(std::optional<Color> color);
    bool clipsToBounds() const;
    void setClipsToBounds(bool on);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool on) { opaque_ = on; }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode);
    std::int64_t tag() const { return tag_; }
    void setTag(std::int64_t tag) { tag_ = tag; }
    // Pixels per point of the backing store: the screen's scale.
    double contentScaleFactor() const;

    ViewLayer& layer();
    const ViewLayer& layer() const;

    ViewPresentation& presentation() { return presentation_; }
    const ViewPresentation& presentation() const { return presentation_; }
    double presentedAlpha() const { return presentation_.alpha.value_or(alpha_); }
    Point presentedCenter() const { return presentation_.center.value_or(center_); }
    Rect presentedBounds() const { return presentation_.bounds.value_or(bounds_); }
    AffineTransform presentedTransform() const { return presentation_.transform.value_or(transform_); }
    std::optional<Color> presentedBackgroundColor() const;
    // transformToSuperview() over the presented values.
    AffineTransform presentedTransformToSuperview() const;

    // ---- Interaction
    bool isUserInteractionEnabled() const { return userInteraction_; }
    void setUserInteractionEnabled(bool on) { userInteraction_ = on; }
    bool isMultipleTouchEnabled() const { return multipleTouch_; }
    void setMultipleTouchEnabled(bool on) { multipleTouch_ = on; }
    bool isExclusiveTouch() const { return exclusiveTouch_; }
    void setExclusiveTouch(bool on) { exclusiveTouch_ = on; }

    // The deepest view under `p` (in this view's bounds space) that takes touches: hidden views,
    // views with alpha below 0.01 and views without user interaction are skipped with their
    // subviews; subviews are asked front to back; a point outside pointInside() finds nothing.
    virtual View* hitTest(Point p, const Event* event);
    virtual bool pointInside(Point p, const Event* event) const;

    // Gesture recognisers watching touches on this view and its subviews (GestureRecognizer.h);
    // the view owns them. Defined in GestureRecognizer.cpp.
    void addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer);
    void removeGestureRecognizer(const GestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const {
        return gestureRecognizers_;
    }
    // Asked (after the recogniser's delegate) when a recogniser of this view wants to begin.
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) { return true; }

    // Called by the setters of the animatable values (alpha, center, bounds, transform,
    // background colour) just before the value changes, so an animation being recorded learns
    // where the value started (Animation.h). Null when nothing records.
    static void (*animatableChangeHook)(View& view);

    // The controller whose root view this is, when there is one (set by the controller).
    ViewController* viewController() const { return controller_; }
    void setViewController(ViewController* controller) { controller_ = controller; }
    Responder* nextResponder() const override;

    // ---- Drawing
    // Draws the view's content into the current context (platform/graphics ImageContext.h's
    // currentContext()), in bounds space, y down, at the screen scale, clipped to `dirty`, which
    // was cleared to transparent. The base version draws nothing and marks the view's class as
    // one that needs no backing store, so overrides never call it.
    virtual void drawRect(Rect dirty);
    void setNeedsDisplay();
    void setNeedsDisplayInRect(Rect rect);
    // The union of the rects asked for since the last redraw (null: none).
    Rect pendingDisplayRect() const { return needsDisplay_; }
    // Redraws the pending rect into the backing store now (the frame pass calls it).
    void displayIfNeeded();
    // The backing store (null for a view that draws nothing, or before its first redraw).
    BitmapContext* backingStore() const { return store_.get(); }
    // How many times drawRect ran (tests and diagnostics).
    std::uint64_t drawCount() const { return drawCount_; }

    // ---- Layout
    virtual void layoutSubviews();
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Lays out this view (when needed) and then its subviews.
    void layoutIfNeeded();
    virtual Size sizeThatFits(Size size) const { return bounds_.size; }
    void sizeToFit();

    // Constraints held by this view (they usually place its subviews). See LayoutConstraint.h.
    void addConstraint(std::shared_ptr<LayoutConstraint> constraint);
    void removeConstraint(const LayoutConstraint* constraint);
    const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const { return constraints_; }
    // The first of this view's constraints with the identifier, or null.
    LayoutConstraint* constraintWithIdentifier(const std::string& identifier) const;
    // Turns off every constraint (of this view or its ancestors) that positions this view.
    void deactivateOwnConstraints();
    virtual void updateConstraints() {}
    void setNeedsUpdateConstraints();

    // ---- Interface files
    bool applyInterfaceProperty(const std::string& key, const Json& value) override;

    // ---- Compositing bookkeeping (used by the compositor)
    // Where the view was last drawn, in screen points (null: not drawn).
    Rect renderedRect() const { return renderedRect_; }
    void setRenderedRect(Rect r) { renderedRect_ = r; }
    bool takeAppearanceChange();  // answers and clears the change flag
    Rect takeDisplayedRect();     // answers and clears the rect redrawn since the last frame

    // Marks what is on screen of this view as out of date (geometry or appearance changed).
    void appearanceChanged();

protected:
    // The layer class of this view; called once, on first use of layer().
    virtual std::unique_ptr<ViewLayer> makeLayer();
    // Called after the size of the bounds changed (autoresizing and constraints already ran).
    virtual void boundsSizeDidChange(Size oldSize) {}

private:
    void attach(std::shared_ptr<View> view, std::size_t index);
    void detachFromSuperview();
    void resizeSubviews(Size oldSize);
    void propagateWindowChange();
    void forgetRenderedRects();
    void applyConstraints();

    View* superview_ = nullptr;  // back reference; the superview owns this view
    std::vector<std::shared_ptr<View>> subviews_;
    ViewController* controller_ = nullptr;  // the controller owns this view

    Rect bounds_;
    Point center_;
    Point anchor_{0.5, 0.5};
    AffineTransform transform_;
    std::uint32_t autoresizingMask_ = AutoresizingNone;
    bool autoresizesSubviews_ = true;

    double alpha_ = 1;
    bool hidden_ = false;
    std::optional<Color> background_;
    std::optional<Color> tint_;
    bool opaque_ = false;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    std::int64_t tag_ = 0;
    bool userInteraction_ = true;
    bool multipleTouch_ = false;
    bool exclusiveTouch_ = false;

    std::vector<std::shared_ptr<GestureRecognizer>> gestureRecognizers_;
    void detachGestureRecognizers();  // from the destructor; defined in GestureRecognizer.cpp

    mutable std::unique_ptr<ViewLayer> layer_;
    ViewPresentation presentation_;

    Rect needsDisplay_ = Rect::null();
    Rect displayed_ = Rect::null();  // redrawn since the compositor last looked, bounds space
    bool drawsNothing_ = false;       // the default drawRect ran: no backing store needed
    bool inDefaultDraw_ = false;
    std::unique_ptr<BitmapContext> store_;
    std::uint64_t drawCount_ = 0;

    bool needsLayout_ = true;
    bool needsUpdateConstraints_ = true;
    std::vector<std::shared_ptr<LayoutConstraint>> constraints_;

    Rect renderedRect_ = Rect::null();
    bool appearanceDirty_ = true;
};

}  // namespace qvx
