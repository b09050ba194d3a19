#pragma once
// The drawing properties of a view that go beyond its geometry: corner radius and clipping,
// border, shadow, and a fixed image as contents. Each view has exactly one layer, made on first
// use by the view's makeLayer(), so a view class can bring a layer class of its own (one that
// answers more key paths, for instance an animatable radius).
//
// Key paths name layer values by string ("transform.rotation.z", "opacity", "cornerRadius"),
// the way animations and interface files address them.

#include "platform/foundation/Color.h"
#include "platform/foundation/Geometry.h"
#include "platform/graphics/Image.h"

#include <optional>
#include <string>

namespace qvx {

class View;

class ViewLayer {
public:
    // `owner` owns this layer and outlives it.
    explicit ViewLayer(View& owner) : view_(owner) {}
    virtual ~ViewLayer() = default;
    ViewLayer(const ViewLayer&) = delete;
    ViewLayer& operator=(const ViewLayer&) = delete;

    View& view() const { return view_; }

    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    // Clip the view's content and subviews to its (rounded) bounds.
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool on);

    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);
    Color borderColor() const { return borderColor_; }
    void setBorderColor(Color color);

    // The shadow is drawn under the view's shape (its rounded bounds), offset (y down) and
    // softened over shadowRadius. Opacity 0 (the default) draws none, and so does a layer that
    // masks to its bounds (the shadow lies outside them).
    Color shadowColor() const { return shadowColor_; }
    void setShadowColor(Color color);
    double shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(double opacity);
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Size offset);
    double shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(double radius);
    // How far the shadow reaches beyond the bounds on each side (for redraw rects).
    double shadowOutset() const;

    // A fixed image shown over the view's bounds (image views use it); null for none.
    const ImageRef& contents() const { return contents_; }
    void setContents(ImageRef image);

    // Values by key path. Known here: "opacity", "cornerRadius", "shadowOpacity",
    // "shadowRadius", "borderWidth", "position.x", "position.y", "bounds.size.width",
    // "bounds.size.height", "transform.rotation.z" (radians; setting it keeps the scale and the
    // translation), "transform.scale" (uniform; keeps the rotation), "transform.translation.x",
    // "transform.translation.y". Subclasses add their own and pass the rest on.
    virtual std::optional<double> valueForKeyPath(const std::string& keyPath) const;
    // Answers false for an unknown key path.
    virtual bool setValueForKeyPath(const std::string& keyPath, double value);

    // Asks the owning view to redraw its content.
    void setNeedsDisplay();

private:
    void changed();

    View& view_;
    double cornerRadius_ = 0;
    bool masksToBounds_ = false;
    double borderWidth_ = 0;
    Color borderColor_ = Color::black();
    Color shadowColor_ = Color::black();
    double shadowOpacity_ = 0;
    Size shadowOffset_{0, -3};
    double shadowRadius_ = 3;
    ImageRef contents_;
};

}  // namespace qvx
