#pragma once
// One linear relation between two views' edges, centres or sizes:
//     first.firstAttribute = second.secondAttribute * multiplier + constant
// (no second item: first.firstAttribute = constant, for a width or a height). A constraint is
// held by a view (usually the common superview of its items) and found there by identifier;
// the app slides panels by changing a constraint's constant and laying the holder out.
//
// Solving is deliberately simple: when the holder lays out, each active constraint in order
// moves (or, for a width or height, resizes) the item that is a descendant of the other — or
// the first item when neither is — keeping its size (or its position). That is all the app's
// panels need; conflicting constraints are not detected.

#include "platform/ui/InterfaceObject.h"

#include <memory>
#include <string>

namespace qvx {

class View;

enum class LayoutAttribute {
    NotAnAttribute, Left, Right, Top, Bottom, Leading, Trailing, Width, Height, CenterX, CenterY
};

// "left", "right", "top", "bottom", "leading", "trailing", "width", "height", "centerX",
// "centerY"; NotAnAttribute for anything else.
LayoutAttribute layoutAttributeNamed(const std::string& name);

class LayoutConstraint : public InterfaceObject {
public:
    // The items are not owned; a constraint whose item is gone does nothing.
    LayoutConstraint(std::shared_ptr<View> first, LayoutAttribute firstAttribute,
                     std::shared_ptr<View> second, LayoutAttribute secondAttribute,
                     double multiplier = 1, double constant = 0);
    static std::shared_ptr<LayoutConstraint> make(std::shared_ptr<View> first,
                                                  LayoutAttribute firstAttribute,
                                                  std::shared_ptr<View> second,
                                                  LayoutAttribute secondAttribute,
                                                  double constant = 0, double multiplier = 1);

    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

    double constant() const { return constant_; }
    // Takes effect at the holder's next layout (layoutIfNeeded, or the next frame).
    void setConstant(double constant);
    double multiplier() const { return multiplier_; }
    bool isActive() const { return active_; }
    void setActive(bool active);
    double priority() const { return priority_; }
    void setPriority(double priority) { priority_ = priority; }

    View* firstItem() const { return first_.lock().get(); }
    View* secondItem() const { return second_.lock().get(); }
    LayoutAttribute firstAttribute() const { return firstAttribute_; }
    LayoutAttribute secondAttribute() const { return secondAttribute_; }

    // The view that holds this constraint (set by View::addConstraint), or null.
    View* holder() const { return holder_; }
    void setHolder(View* holder) { holder_ = holder; }

    // Moves or resizes the constrained item so that the relation holds.
    void apply() const;

private:
    std::weak_ptr<View> first_;
    std::weak_ptr<View> second_;
    LayoutAttribute firstAttribute_;
    LayoutAttribute secondAttribute_;
    double multiplier_;
    double constant_;
    double priority_ = 1000;
    bool active_ = true;
    std::string identifier_;
    View* holder_ = nullptr;  // the holder owns this constraint
};

}  // namespace qvx
