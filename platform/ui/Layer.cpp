/*
 * Stores a view's decoration values and maps string key paths onto them and onto the view's own
 * geometry. Setters for single numbers refuse non-finite input and limit the rest to a drawable
 * range, then store it and report through changed(), so the view hears of an accepted write even
 * when it repeats the old value. The "opacity", position, bounds and transform key paths keep
 * nothing here: they read and write the view directly.
 */
#include "platform/ui/Layer.h"

#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

namespace qvx {

void ViewLayer::changed() { view_.appearanceChanged(); }

void ViewLayer::setCornerRadius(double radius) {
    // The check comes before max because max(0.0, NaN) gives 0 and would silently square the
    // corners, while infinity would pass. A refused value leaves the old radius and sends no
    // notice.
    if (!std::isfinite(radius)) return;
    cornerRadius_ = std::max(0.0, radius);
    changed();
}

void ViewLayer::setMasksToBounds(bool on) {
    masksToBounds_ = on;
    changed();
}

void ViewLayer::setBorderWidth(double width) {
    if (!std::isfinite(width)) return;
    borderWidth_ = std::max(0.0, width);
    changed();
}

void ViewLayer::setBorderColor(Color color) {
    borderColor_ = color;
    changed();
}

void ViewLayer::setShadowColor(Color color) {
    shadowColor_ = color;
    changed();
}

void ViewLayer::setShadowOpacity(double opacity) {
    // clamp can let a NaN through, so it has to be stopped here.
    if (!std::isfinite(opacity)) return;
    shadowOpacity_ = std::clamp(opacity, 0.0, 1.0);
    changed();
}

void ViewLayer::setShadowOffset(Size offset) {
    shadowOffset_ = offset;
    changed();
}

void ViewLayer::setShadowRadius(double radius) {
    if (!std::isfinite(radius)) return;
    shadowRadius_ = std::max(0.0, radius);
    changed();
}

// The larger offset component serves all four sides, whichever way the shadow falls. With radius
// 3, offset (0, -3) and an opacity above 0 the result is 3 + 3 + 1 = 7.
double ViewLayer::shadowOutset() const {
    if (shadowOpacity_ <= 0) return 0;
    return shadowRadius_ + std::max(std::abs(shadowOffset_.width), std::abs(shadowOffset_.height)) + 1;
}

void ViewLayer::setContents(ImageRef image) {
    contents_ = std::move(image);
    changed();
}

void ViewLayer::setNeedsDisplay() { view_.setNeedsDisplay(); }

namespace {

// Angle and x scale both come from the pair (a, b): a = 0, b = 2 reads as a quarter turn here and
// as 2 in scaleXOf.
double rotationOf(const AffineTransform& t) { return std::atan2(t.b, t.a); }
double scaleXOf(const AffineTransform& t) { return std::hypot(t.a, t.b); }
double scaleYOf(const AffineTransform& t) { return std::hypot(t.c, t.d); }

// The translation is written after scale and rotation are combined, so it is stored as given and
// is not itself scaled or turned.
AffineTransform compose(double sx, double sy, double angle, double tx, double ty) {
    AffineTransform t = AffineTransform::makeScale(sx, sy).concat(AffineTransform::makeRotation(angle));
    t.tx = tx;
    t.ty = ty;
    return t;
}

}  // namespace

std::optional<double> ViewLayer::valueForKeyPath(const std::string& keyPath) const {
    const AffineTransform& t = view_.transform();
    if (keyPath == "opacity") return view_.alpha();
    if (keyPath == "cornerRadius") return cornerRadius_;
    if (keyPath == "shadowOpacity") return shadowOpacity_;
    if (keyPath == "shadowRadius") return shadowRadius_;
    if (keyPath == "borderWidth") return borderWidth_;
    if (keyPath == "position.x") return view_.center().x;
    if (keyPath == "position.y") return view_.center().y;
    if (keyPath == "bounds.size.width") return view_.bounds().size.width;
    if (keyPath == "bounds.size.height") return view_.bounds().size.height;
    if (keyPath == "transform.rotation.z" || keyPath == "transform.rotation") return rotationOf(t);
    // One number has to answer for both axes, so the x scale is reported even when the y scale
    // differs.
    if (keyPath == "transform.scale") return scaleXOf(t);
    if (keyPath == "transform.translation.x") return t.tx;
    if (keyPath == "transform.translation.y") return t.ty;
    return std::nullopt;
}

bool ViewLayer::setValueForKeyPath(const std::string& keyPath, double value) {
    // Non-finite input answers false, just like an unknown key path. A finite value that a setter
    // then limits still answers true: "shadowOpacity" set to 2 stores 1.
    if (!std::isfinite(value)) return false;
    const AffineTransform t = view_.transform();
    if (keyPath == "opacity") view_.setAlpha(value);
    else if (keyPath == "cornerRadius") setCornerRadius(value);
    else if (keyPath == "shadowOpacity") setShadowOpacity(value);
    else if (keyPath == "shadowRadius") setShadowRadius(value);
    else if (keyPath == "borderWidth") setBorderWidth(value);
    else if (keyPath == "position.x") view_.setCenter({value, view_.center().y});
    else if (keyPath == "position.y") view_.setCenter({view_.center().x, value});
    else if (keyPath == "bounds.size.width") {
        // Changing a copy keeps the bounds origin and the other dimension.
        Rect b = view_.bounds();
        b.size.width = value;
        view_.setBounds(b);
    } else if (keyPath == "bounds.size.height") {
        Rect b = view_.bounds();
        b.size.height = value;
        view_.setBounds(b);
    } else if (keyPath == "transform.rotation.z" || keyPath == "transform.rotation")
        view_.setTransform(compose(scaleXOf(t), scaleYOf(t), value, t.tx, t.ty));
    else if (keyPath == "transform.scale")
        view_.setTransform(compose(value, value, rotationOf(t), t.tx, t.ty));
    else if (keyPath == "transform.translation.x") {
        AffineTransform n = t;
        n.tx = value;
        view_.setTransform(n);
    } else if (keyPath == "transform.translation.y") {
        AffineTransform n = t;
        n.ty = value;
        view_.setTransform(n);
    } else return false;
    return true;
}

}  // namespace qvx
