/*
 * Applies a linear relation between two views by reading one item's rect and writing the other's
 * centre or bounds. apply() picks the item to change, converts the fixed item's rect into the
 * space where the other's frame lives, and solves the relation for the unknown side. Changing the
 * constant or the active flag only marks the holder for layout; views move when apply() is called.
 * Nothing is remembered between calls, so when two constraints set the same attribute, the later
 * one prevails.
 */
#include "platform/ui/LayoutConstraint.h"

#include "platform/graphics/RectMath.h"
#include "platform/ui/View.h"

#include <cmath>

namespace qvx {

// Matching is exact and case-sensitive: "centerX" is found, "centerx" gives NotAnAttribute, which
// apply() does not act on.
LayoutAttribute layoutAttributeNamed(const std::string& name) {
    static const std::pair<const char*, LayoutAttribute> names[] = {
        {"left", LayoutAttribute::Left},       {"right", LayoutAttribute::Right},
        {"top", LayoutAttribute::Top},         {"bottom", LayoutAttribute::Bottom},
        {"leading", LayoutAttribute::Leading}, {"trailing", LayoutAttribute::Trailing},
        {"width", LayoutAttribute::Width},     {"height", LayoutAttribute::Height},
        {"centerX", LayoutAttribute::CenterX}, {"centerY", LayoutAttribute::CenterY},
    };
    for (const auto& [n, a] : names)
        if (name == n) return a;
    return LayoutAttribute::NotAnAttribute;
}

LayoutConstraint::LayoutConstraint(std::shared_ptr<View> first, LayoutAttribute firstAttribute,
                                   std::shared_ptr<View> second, LayoutAttribute secondAttribute,
                                   double multiplier, double constant)
    : first_(first), second_(second), firstAttribute_(firstAttribute),
      secondAttribute_(secondAttribute), multiplier_(multiplier), constant_(constant) {}

// Takes the constant before the multiplier, while the constructor takes them the other way round.
// Both are doubles, so the compiler will not notice a swap.
std::shared_ptr<LayoutConstraint> LayoutConstraint::make(std::shared_ptr<View> first,
                                                         LayoutAttribute firstAttribute,
                                                         std::shared_ptr<View> second,
                                                         LayoutAttribute secondAttribute,
                                                         double constant, double multiplier) {
    return std::make_shared<LayoutConstraint>(std::move(first), firstAttribute, std::move(second),
                                              secondAttribute, multiplier, constant);
}

void LayoutConstraint::setConstant(double constant) {
    // An unchanged value asks for no layout, so this may be called repeatedly at little cost.
    // Without a holder the new value is only stored.
    if (constant_ == constant) return;
    constant_ = constant;
    if (holder_) holder_->setNeedsLayout();
}

// Switching a constraint off does not put its item back; the item stays where it was last placed
// until something else moves it.
void LayoutConstraint::setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    if (holder_) holder_->setNeedsLayout();
}

namespace {

bool isSize(LayoutAttribute a) { return a == LayoutAttribute::Width || a == LayoutAttribute::Height; }

// The attribute's value of rect r.
double valueOf(Rect r, LayoutAttribute a) {
    switch (a) {
    case LayoutAttribute::Left:
    // Leading equals left and trailing equals right here, whatever the writing direction.
    case LayoutAttribute::Leading: return rectGetMinX(r);
    case LayoutAttribute::Right:
    case LayoutAttribute::Trailing: return rectGetMaxX(r);
    case LayoutAttribute::Top: return rectGetMinY(r);
    case LayoutAttribute::Bottom: return rectGetMaxY(r);
    case LayoutAttribute::Width: return r.size.width;
    case LayoutAttribute::Height: return r.size.height;
    case LayoutAttribute::CenterX: return rectGetMidX(r);
    case LayoutAttribute::CenterY: return rectGetMidY(r);
    case LayoutAttribute::NotAnAttribute: break;
    }
    return 0;
}

// The fixed item's rect in the moving item's superview space.
Rect rectInSpaceOf(const View& fixed, const View& moving) {
    const View* space = moving.superview();
    // A superview's children are placed in its bounds coordinates, so its bounds serve
    // unconverted, including an origin other than zero.
    if (space == &fixed) return fixed.bounds();
    return fixed.convertRectToView(fixed.bounds(), space);
}

// Moves or sizes `v` (its frame in its superview) so that attribute a has `value`.
void setValueOf(View& v, LayoutAttribute a, double value) {
    // Keeps an overflowed or undefined result out of the view's geometry.
    if (!std::isfinite(value)) return;
    const Rect f = v.frame();
    // Edges are moved by shifting the centre by the distance still missing, which leaves the size
    // alone. With a frame from x = 20 to 120, setting Right to 200 adds 80, so the centre goes
    // from 70 to 150.
    Point c = v.center();
    switch (a) {
    case LayoutAttribute::Left:
    case LayoutAttribute::Leading: c.x += value - rectGetMinX(f); break;
    case LayoutAttribute::Right:
    case LayoutAttribute::Trailing: c.x += value - rectGetMaxX(f); break;
    case LayoutAttribute::Top: c.y += value - rectGetMinY(f); break;
    case LayoutAttribute::Bottom: c.y += value - rectGetMaxY(f); break;
    case LayoutAttribute::CenterX: c.x += value - rectGetMidX(f); break;
    case LayoutAttribute::CenterY: c.y += value - rectGetMidY(f); break;
    case LayoutAttribute::Width: {
        Rect b = v.bounds();
        // A relation can come out negative, for instance 50 * 1 - 80 = -30; the width then becomes
        // 0.
        b.size.width = std::max(0.0, value);
        v.setBounds(b);
        return;
    }
    case LayoutAttribute::Height: {
        Rect b = v.bounds();
        b.size.height = std::max(0.0, value);
        v.setBounds(b);
        return;
    }
    case LayoutAttribute::NotAnAttribute: return;
    }
    v.setCenter(c);
}

}  // namespace

void LayoutConstraint::apply() const {
    if (!active_) return;
    // The locks keep both views alive until the new geometry has been set.
    auto first = first_.lock();
    auto second = second_.lock();
    if (!first || firstAttribute_ == LayoutAttribute::NotAnAttribute) return;
    if (!second || secondAttribute_ == LayoutAttribute::NotAnAttribute) {
        // A constant alone can fix a width or height, but an edge or centre has nothing to be
        // measured from and is left as it is.
        if (isSize(firstAttribute_)) setValueOf(*first, firstAttribute_, constant_);
        return;
    }
    // The item inside the other one moves; between siblings, the first item moves.
    const bool moveSecond = first.get() != second.get() && second->isDescendantOf(first.get()) &&
                            second.get() != first.get();
    if (!moveSecond) {
        const double fixed = valueOf(rectInSpaceOf(*second, *first), secondAttribute_);
        // With a second width of 400, multiplier 0.5 and constant -10, the first item becomes 190
        // wide.
        setValueOf(*first, firstAttribute_, fixed * multiplier_ + constant_);
    } else {
        // With multiplier 0 the second item drops out of the relation, so no position or size of
        // it can be solved for.
        if (multiplier_ == 0) return;
        const double fixed = valueOf(rectInSpaceOf(*first, *second), firstAttribute_);
        // The relation turned round: if first.right is 300 and the constant is 20 with multiplier
        // 1, second.right must be 280.
        setValueOf(*second, secondAttribute_, (fixed - constant_) / multiplier_);
    }
}

}  // namespace qvx
