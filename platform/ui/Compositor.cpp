/*
 * Keeps a bitmap of the screen in step with the window trees, repainting one rectangle per pass.
 * update() lays out the windows, lets their views redraw themselves, and has collectDirty()
 * compare each view's screen box with the one from the last pass and join the differences.
 * drawView() then paints the trees into that rectangle. It tests against the boxes collectDirty()
 * has just stored on the views, so collecting must come before drawing.
 */
#include "platform/ui/Compositor.h"

#include "platform/foundation/Log.h"
#include "platform/graphics/RectMath.h"
#include "platform/ui/CairoDrawing.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

namespace qvx {

// What a view hands down to its subviews while dirty areas are collected; once visible is false,
// it stays false for the whole subtree.
struct Placement {
    AffineTransform toScreen;  // view bounds space -> screen points
    bool visible = true;
};

Compositor::Compositor(Screen& screen) : screen_(screen) { ensureBitmap(); }

Compositor::~Compositor() = default;

void Compositor::ensureBitmap() {
    const int w = screen_.profile().pixelWidth();
    const int h = screen_.profile().pixelHeight();
    if (bitmap_ && bitmap_->width() == w && bitmap_->height() == h) return;
    bitmap_ = BitmapContext::create(w, h);
    // A new bitmap holds none of the earlier drawing, so the next update() must paint all of it.
    full_ = true;
}

BitmapContext& Compositor::bitmap() {
    ensureBitmap();
    return *bitmap_;
}

ImageRef Compositor::snapshot() const { return bitmap_ ? bitmap_->makeImage() : nullptr; }

void Compositor::displayTree(View& v) {
    // A hidden subtree is not drawn now; whatever display it needs waits until it is shown.
    if (v.isHidden()) return;
    v.displayIfNeeded();
    auto subs = v.subviews();
    for (auto& s : subs) displayTree(*s);
}

namespace {

// The screen box a view covers: its bounds, its border and its shadow.
Rect screenBox(const View& v, const AffineTransform& toScreen) {
    const ViewLayer& l = v.layer();
    // Matches drawView(), which paints no shadow for a clipping view.
    const double out = l.masksToBounds() ? 0 : l.shadowOutset();
    return rectApplyAffineTransform(rectInset(v.presentedBounds(), -out, -out), toScreen);
}

// Whether the window's own background fill covers every pixel of `px` (screen pixels) fully
// and opaquely: shown at full alpha, an opaque colour, square corners, placed without rotation
// or skew, and `px` inside the whole pixels its bounds cover.
bool coversOpaquely(const View& w, Rect px, double scale) {
    if (w.isHidden() || w.presentedAlpha() < 1) return false;
    const auto bg = w.presentedBackgroundColor();
    if (!bg || bg->alpha() < 1) return false;
    if (w.layer().cornerRadius() > 0) return false;
    const AffineTransform t = w.presentedTransformToSuperview();
    // After a rotation or skew, the box below would be larger than the area really filled.
    if (t.b != 0 || t.c != 0) return false;
    const Rect box = rectApplyAffineTransform(w.presentedBounds(), t);
    // Rounds inwards, so partly covered edge pixels do not count: at scale 2, a box from 0.25 to
    // 10.25 points spans pixels 0.5 to 20.5 and covers only 1 to 20.
    const double x0 = std::ceil(box.origin.x * scale), y0 = std::ceil(box.origin.y * scale);
    const double x1 = std::floor((box.origin.x + box.size.width) * scale);
    const double y1 = std::floor((box.origin.y + box.size.height) * scale);
    return px.origin.x >= x0 && px.origin.y >= y0 && px.origin.x + px.size.width <= x1 &&
           px.origin.y + px.size.height <= y1;
}

}  // namespace

// Answers, in screen points, what must be repainted for this view and its subviews, and stores
// each view's new box for the next comparison. Hidden views are walked too, so that their stored
// boxes become null.
Rect Compositor::collectDirty(View& v, const Placement& parent, bool ancestorChanged) {
    Placement here;
    here.visible = parent.visible && !v.isHidden() && v.presentedAlpha() > 0;
    // A view without a superview is a root, and its own transform already leads to the screen.
    here.toScreen = v.superview() ? v.presentedTransformToSuperview().concat(parent.toScreen)
                                  : v.presentedTransformToSuperview();
    const Rect now = here.visible ? screenBox(v, here.toScreen) : Rect::null();
    // The call stands first because || would skip it whenever an ancestor had changed.
    const bool changed = v.takeAppearanceChange() || ancestorChanged;
    Rect dirty = Rect::null();
    // Old and new box together erase the view where it was and paint it where it is: a move from x
    // 0..10 to 5..15 dirties 0..15. For a view that has just been hidden, only the old box
    // remains.
    if (changed || now != v.renderedRect()) dirty = rectUnion(v.renderedRect(), now);
    // Taken even when the view is invisible. Nothing is lost by dropping it then, since the stored
    // box is null and the whole view becomes dirty once it shows again.
    const Rect redrawn = v.takeDisplayedRect();
    if (here.visible && !redrawn.isNull())
        dirty = rectUnion(dirty, rectApplyAffineTransform(redrawn, here.toScreen));
    v.setRenderedRect(now);
    auto subs = v.subviews();
    // Passing the change down dirties the subviews as well, because a new alpha, for example,
    // alters their look without moving their boxes.
    for (auto& s : subs) dirty = rectUnion(dirty, collectDirty(*s, here, changed));
    return dirty;
}

// Answers the repainted area in pixels, or a null rect when nothing was painted. Layout of all
// windows comes before any display, as it may resize views that then have to draw, and both come
// before the boxes are compared.
Rect Compositor::update() {
    ensureBitmap();
    if (screen_.takeFullRedraw()) full_ = true;
    const auto windows = screen_.windows();
    for (Window* w : windows) w->layoutIfNeeded();
    for (Window* w : windows) displayTree(*w);

    Rect dirty = Rect::null();
    for (Window* w : windows) {
        dirty = rectUnion(dirty, w->takeDirtyScreenRect());
        dirty = rectUnion(dirty, collectDirty(*w, Placement{}, false));
    }
    const double s = screen_.scale();
    const Rect all = makeRect(0, 0, bitmap_->width(), bitmap_->height());
    Rect px = full_ ? all
                    : rectIntersection(rectIntegral(makeRect(dirty.origin.x * s, dirty.origin.y * s,
                                                             dirty.size.width * s,
                                                             dirty.size.height * s)),
                                       all);
    // Looks at dirty itself, as a px computed from a null rect has no meaning.
    if (dirty.isNull() && !full_) return Rect::null();
    full_ = false;
    // Changes that lie wholly off the screen end here.
    if (rectIsEmpty(px)) return Rect::null();

    cairo_t* cr = bitmap_->cairoContext();
    cairo_save(cr);
    // The rect is in pixels, so the clip is set under an identity matrix; the scale to points
    // follows later.
    cairo_identity_matrix(cr);
    cairo_reset_clip(cr);
    cairo_rectangle(cr, px.origin.x, px.origin.y, px.size.width, px.size.height);
    cairo_clip(cr);
    // Under a window whose opaque background covers every pixel of the rect, the backdrop
    // would only be painted over: that window's fill replaces whatever is below it.
    const bool covered = std::any_of(windows.begin(), windows.end(),
                                     [&](Window* w) { return coversOpaquely(*w, px, s); });
    if (!covered) {
        // SOURCE replaces the old pixels outright. With OVER, a translucent backdrop would let the
        // previous frame show through.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo::setColor(cr, backdrop_);
        cairo_paint(cr);
    }
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_scale(cr, s, s);
    // Back to points, the unit of the stored boxes, and taken from px so that the rounding to
    // whole pixels is included.
    const Rect dirtyPoints = makeRect(px.origin.x / s, px.origin.y / s, px.size.width / s,
                                      px.size.height / s);
    for (Window* w : windows) drawView(cr, *w, dirtyPoints);
    cairo_restore(cr);
    ++composites_;
    lastRedraw_ = px;
    return px;
}

// Paints from back to front: shadow, background, contents image, the view's own drawing, subviews,
// scroll indicators, border. The context arrives in the superview's coordinates and is handed back
// unchanged.
void Compositor::drawView(cairo_t* cr, View& v, Rect dirtyPoints) {
    const double alpha = v.presentedAlpha();
    if (v.isHidden() || alpha <= 0) return;
    const ViewLayer& layer = v.layer();
    const bool clips = layer.masksToBounds();
    const Rect box = v.renderedRect();
    // A view that misses the rect skips its own painting but, unless it clips, still visits its
    // subviews, which may reach outside its box.
    const bool touchesDirty = !box.isNull() && rectIntersects(box, dirtyPoints);
    // A clipping view keeps its subviews inside its own box.
    if (clips && !touchesDirty) return;

    cairo_save(cr);
    cairo::concat(cr, v.presentedTransformToSuperview());
    // Fades the view and its subviews as one picture. With alpha applied to each part, the
    // background would show through the subviews on top of it.
    const bool group = alpha < 1;
    if (group) cairo_push_group(cr);

    const Rect b = v.presentedBounds();
    const double radius = layer.cornerRadius();
    if (touchesDirty) {
        if (!clips && layer.shadowOpacity() > 0) {
            // A soft edge from a few widening, faint copies of the shape.
            const double r = layer.shadowRadius();
            const int steps = std::clamp(int(std::ceil(r)), 1, 8);
            const Color sc = layer.shadowColor();
            // The copies share the opacity and add up towards the middle: radius 4 and opacity 0.4
            // with an opaque colour give four copies of 0.1, grown by 4, 3, 2 and 1. Radius 0
            // still gives one copy, with a hard edge.
            const double a = sc.alpha() * layer.shadowOpacity() / steps;
            for (int i = 0; i < steps; ++i) {
                const double grow = r * (1.0 - double(i) / steps);
                Rect sr = rectInset(rectOffset(b, layer.shadowOffset().width, layer.shadowOffset().height),
                                    -grow, -grow);
                cairo::roundedRect(cr, sr, radius + grow);
                cairo::setColor(cr, sc.withAlpha(a));
                cairo_fill(cr);
            }
        }
        if (auto bg = v.presentedBackgroundColor(); bg && bg->alpha() > 0) {
            cairo::roundedRect(cr, b, radius);
            cairo::setColor(cr, *bg);
            cairo_fill(cr);
        }
    }
    // Set only after the background is filled, and in force for everything painted from here on,
    // subviews and border included.
    if (clips) {
        cairo::roundedRect(cr, b, radius);
        cairo_clip(cr);
    }
    if (touchesDirty) {
        if (const ImageRef& img = layer.contents()) {
            const Size is = img->size();
            Rect dest = b;
            switch (v.contentMode()) {
            case ContentMode::ScaleToFill:
            case ContentMode::Redraw: break;
            case ContentMode::ScaleAspectFit:
            case ContentMode::ScaleAspectFill: {
                // A 200 x 100 image in 100 x 100 bounds has sx = 0.5 and sy = 1: fitting takes 0.5
                // and gives 100 x 50, filling takes 1 and gives 200 x 100, both centred.
                const double sx = b.size.width / std::max(is.width, 1e-9);
                const double sy = b.size.height / std::max(is.height, 1e-9);
                const double k = v.contentMode() == ContentMode::ScaleAspectFit ? std::min(sx, sy)
                                                                               : std::max(sx, sy);
                const Size d{is.width * k, is.height * k};
                dest = makeRect(rectGetMidX(b) - d.width / 2, rectGetMidY(b) - d.height / 2, d.width,
                                d.height);
                break;
            }
            case ContentMode::Center:
                dest = makeRect(rectGetMidX(b) - is.width / 2, rectGetMidY(b) - is.height / 2,
                                is.width, is.height);
                break;
            case ContentMode::TopLeft: dest = Rect{b.origin, is}; break;
            }
            cairo::paintImage(cr, *img, dest);
        }
        if (BitmapContext* store = v.backingStore()) {
            cairo_surface_t* surface = cairo_get_target(store->cairoContext());
            cairo_surface_flush(surface);
            const double s = v.contentScaleFactor();
            cairo_save(cr);
            cairo_rectangle(cr, b.origin.x, b.origin.y, b.size.width, b.size.height);
            cairo_clip(cr);
            cairo_translate(cr, b.origin.x, b.origin.y);
            // The store holds s pixels per point, so at s = 2 its 200 pixels cover 100 points.
            cairo_scale(cr, 1 / s, 1 / s);
            cairo_set_source_surface(cr, surface, 0, 0);
            cairo_paint(cr);
            cairo_restore(cr);
        }
    }
    auto subs = v.subviews();
    for (auto& sub : subs) drawView(cr, *sub, dirtyPoints);
    // Painted after the subviews so that scrolled content cannot cover the indicators.
    if (auto* scroll = dynamic_cast<ScrollView*>(&v); scroll && scroll->indicatorsVisible()) {
        for (Rect r : {scroll->horizontalIndicatorRect(), scroll->verticalIndicatorRect()}) {
            if (r.isNull()) continue;
            cairo::roundedRect(cr, r, 1.5);
            cairo::setColor(cr, Color::white(0, 0.35));
            cairo_fill(cr);
        }
    }
    if (touchesDirty && layer.borderWidth() > 0) {
        const double w = layer.borderWidth();
        // A stroke is centred on its path, so half the width of inset keeps it inside the bounds:
        // a border of 4 runs from 0 to 4 points in, and a corner radius of 10 becomes 8 along the
        // path.
        cairo::roundedRect(cr, rectInset(b, w / 2, w / 2), std::max(0.0, radius - w / 2));
        cairo::setColor(cr, layer.borderColor());
        cairo_set_line_width(cr, w);
        cairo_stroke(cr);
    }
    if (group) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, alpha);
    }
    cairo_restore(cr);
}

}  // namespace qvx
