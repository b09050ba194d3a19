#pragma once
// Touches and the events that carry them.
//
// A Touch is one contact (a finger, the pen, or the mouse standing in for a finger) from the
// moment it lands until it lifts or is cancelled. The same Touch object is updated in place for
// the whole sequence, so its address and identifier are a stable identity; identifiers grow with
// every new contact, so sorting by identifier sorts by the order of landing.
//
// Locations are kept in the coordinates of the window the touch began in and converted on
// request, so a touch can be asked where it is in any view, also after it left that view.
//
// Readings that the input device does not give are filled with fixed values rather than left at
// 0: a touch always has a maximum possible force above 0 (1 for fingers, 4 for the pen), fingers
// an altitude of pi/2, and a force of 0 means "no reading" (readers keep their last good value).

#include "platform/foundation/Geometry.h"
#include "platform/ui/TouchRecord.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qvx {

class View;
class Window;
class Touch;
class GestureRecognizer;

// A set of touches as handlers receive it: sorted by identifier, without duplicates. The
// pointers are valid for the duration of the call.
using TouchSet = std::vector<Touch*>;

class Touch {
public:
    Touch() = default;

    std::uint64_t identifier() const { return id_; }
    // Equal for the whole sequence of one contact (the identifier itself).
    std::size_t hash() const { return std::size_t(id_); }

    TouchPhase phase() const { return phase_; }
    double timestamp() const { return timestamp_; }
    // 1 for a single tap; 2, 3 … when the contact landed soon after and near the previous one.
    int tapCount() const { return tapCount_; }
    TouchType type() const { return type_; }
    bool isEraserEnd() const { return eraserEnd_; }

    double force() const { return force_; }
    double maximumPossibleForce() const { return maxForce_; }
    double majorRadius() const { return majorRadius_; }
    double majorRadiusTolerance() const { return majorRadiusTolerance_; }
    // The pen's angle to the screen surface: pi/2 upright, towards 0 as it lies flat.
    double altitudeAngle() const { return altitude_; }
    // The direction the pen points in (radians from the x axis, in `view`'s coordinates).
    double azimuthAngleInView(const View* view) const;
    Point azimuthUnitVectorInView(const View* view) const;
    std::uint32_t estimatedProperties() const { return estimated_; }

    // The view the touch began on (the hit-tested view) and its window; null once gone.
    View* view() const;
    Window* window() const;
    std::weak_ptr<Window> windowRef() const { return window_; }

    // In `view`'s bounds space (null: the window's).
    Point locationInView(const View* view) const;
    Point previousLocationInView(const View* view) const;
    // The same readings at full precision (our input has no coarser location).
    Point preciseLocationInView(const View* view) const { return locationInView(view); }
    Point precisePreviousLocationInView(const View* view) const { return previousLocationInView(view); }

    // Where the touch is in screen points (the window's superview space).
    Point screenLocation() const { return screen_; }

    // Makes a touch from an input record (used by the dispatcher and by tests that build a
    // touch without delivering it). `window` and `view` may be null.
    static std::shared_ptr<Touch> make(std::uint64_t id, const TouchRecord& record,
                                       std::shared_ptr<Window> window, std::shared_ptr<View> view);
    // Moves the touch to the reading of `record` (its previous location is kept).
    void update(const TouchRecord& record);
    // A copy of this touch at an earlier or predicted reading (for coalesced and predicted
    // samples): the same identity with the sample's location, time and readings.
    Touch atSample(const TouchSample& sample) const;
    void setView(std::shared_ptr<View> view) { view_ = view; }
    void setTapCount(int count) { tapCount_ = count; }
    void setPhase(TouchPhase phase) { phase_ = phase; }

private:
    Point toWindow(Point screen) const;

    std::uint64_t id_ = 0;
    TouchPhase phase_ = TouchPhase::Began;
    double timestamp_ = 0;
    int tapCount_ = 1;
    TouchType type_ = TouchType::Direct;
    bool eraserEnd_ = false;
    double force_ = 0;
    double maxForce_ = 1;
    double majorRadius_ = 0;
    double majorRadiusTolerance_ = 0;
    double altitude_ = 1.5707963267948966;
    double azimuth_ = 0;  // screen space, radians from +x towards +y
    std::uint32_t estimated_ = 0;
    Point screen_;
    Point previousScreen_;
    std::weak_ptr<Window> window_;
    std::weak_ptr<View> view_;
};

// The touches of one moment of input. Made by the dispatcher for each batch of records it
// delivers; handlers receive it by reference and must not keep it.
class Event {
public:
    double timestamp() const { return timestamp_; }
    // Every touch that is down (or ending) at this moment, sorted.
    TouchSet allTouches() const;
    // The touches that began on `view` or one of its subviews.
    TouchSet touchesForView(const View* view) const;
    TouchSet touchesForWindow(const Window* window) const;
    // The touches being delivered to `recognizer` in this sequence.
    TouchSet touchesForGestureRecognizer(const GestureRecognizer* recognizer) const;
    // The samples merged into this event's reading of `touch`, oldest first, ending with the
    // current reading; just the current reading when nothing was merged.
    std::vector<Touch> coalescedTouchesForTouch(const Touch* touch) const;
    // Where the touch is expected to go next (empty when the input gives no prediction).
    std::vector<Touch> predictedTouchesForTouch(const Touch* touch) const;

    // Built by the dispatcher.
    struct Entry {
        std::shared_ptr<Touch> touch;
        std::vector<Touch> coalesced;
        std::vector<Touch> predicted;
    };
    Event(double timestamp, std::vector<Entry> entries) : timestamp_(timestamp), entries_(std::move(entries)) {}

private:
    double timestamp_ = 0;
    std::vector<Entry> entries_;
};

// A sorted set of touches from any sequence of pointers (duplicates dropped).
TouchSet makeTouchSet(std::vector<Touch*> touches);

}  // namespace qvx
