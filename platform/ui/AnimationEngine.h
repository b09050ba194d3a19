#pragma once
// The machinery shared by block animations, property animators and layer animations: recording
// what a block changes, showing values in the presentation, and one frame callback that steps
// every running animation. Internal to the view layer.

#include "platform/foundation/Color.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/AffineTransform.h"

#include <functional>
#include <memory>
#include <variant>
#include <vector>

namespace qvx {

class View;

namespace animation {

enum class Property { Alpha, Center, Bounds, Transform, BackgroundColor };

using Value = std::variant<double, Point, Rect, AffineTransform, Color>;

// Between `from` (p = 0) and `to` (p = 1); p may leave [0, 1] (springs). Transforms are taken
// apart into translation, rotation (the short way) and scale.
Value interpolate(const Value& from, const Value& to, double p);

struct Change {
    std::weak_ptr<View> view;
    Property property;
    Value from;  // what the screen showed before the block
    Value to;    // the model value after it
};

// Runs `block` and answers the changes it made to views' animatable values. Nested recordings
// each see their own block's changes.
std::vector<Change> record(const std::function<void()>& block);
// Runs `block` with changes taken as they are (no recording, even inside one).
void runUnrecorded(const std::function<void()>& block);

void show(View& view, Property property, const Value& value);
void clear(View& view, Property property);
Value modelValue(const View& view, Property property);
// Sets the model value without it being recorded by an animation block.
void setModel(View& view, Property property, const Value& value);
Value presentedValue(const View& view, Property property);

// A frame callback that lives while someone needs frames: `step` is called with each frame's
// timestamp and answers whether it wants more.
class FrameDriver {
public:
    using Step = std::function<bool(double timestamp)>;
    explicit FrameDriver(Step step) : step_(std::move(step)) {}
    void start();
    void stop() { token_.reset(); }
    bool running() const { return token_.isActive(); }

private:
    Step step_;
    FrameToken token_;
};

// Block animations own their tracks here; property animators and explicit removals ask it to
// let go of a value.
void dropBlockTracks(View& view, Property property);

}  // namespace animation
}  // namespace qvx
