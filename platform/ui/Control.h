#pragma once
// The base of buttons, segmented and page controls: enabled / selected / highlighted state, and
// actions registered per control event and sent when the event happens.
//
// Tracking: the input layer turns a touch on the control into beginTracking / continueTracking /
// endTracking (or cancelTracking) with the touch's location in the control; these send the
// touch events below. A location counts as inside while it is within 70 points of the bounds,
// so a finger that slides a little off still lifts "inside".

#include "platform/ui/View.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qvx {

enum ControlEvent : std::uint32_t {
    ControlEventTouchDown = 1u << 0,
    ControlEventTouchDownRepeat = 1u << 1,
    ControlEventTouchDragInside = 1u << 2,
    ControlEventTouchDragOutside = 1u << 3,
    ControlEventTouchDragEnter = 1u << 4,
    ControlEventTouchDragExit = 1u << 5,
    ControlEventTouchUpInside = 1u << 6,
    ControlEventTouchUpOutside = 1u << 7,
    ControlEventTouchCancel = 1u << 8,
    ControlEventValueChanged = 1u << 12,
    ControlEventPrimaryActionTriggered = 1u << 13,
    ControlEventAllTouchEvents = 0x0FFFu,
    ControlEventAllEvents = 0xFFFFFFFFu,
};

// "touchDown", "touchDownRepeat", "touchDragInside", "touchDragOutside", "touchDragEnter",
// "touchDragExit", "touchUpInside", "touchUpOutside", "touchCancel", "valueChanged",
// "primaryActionTriggered"; 0 for anything else.
std::uint32_t controlEventNamed(const std::string& name);

enum ControlState : std::uint32_t {
    ControlStateNormal = 0,
    ControlStateHighlighted = 1u << 0,
    ControlStateDisabled = 1u << 1,
    ControlStateSelected = 1u << 2,
};

class Control : public View {
public:
    using ActionId = std::uint64_t;

    explicit Control(Rect frame = {});

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool on);
    bool isSelected() const { return selected_; }
    void setSelected(bool on);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool on);
    std::uint32_t state() const;

    // Runs `handler` whenever one of `events` is sent. The id removes it again.
    ActionId addAction(std::uint32_t events, ActionHandler handler);
    void removeAction(ActionId id);
    void removeAllActions();
    std::size_t actionCount(std::uint32_t events = ControlEventAllEvents) const;
    // Calls every handler registered for any of `events`, in the order they were added. Nothing
    // is sent while the control is disabled.
    void sendActions(std::uint32_t events, const Event* event = nullptr);

    // Touch tracking (see above). `location` is in this control's bounds space.
    void beginTracking(Point location, const Event* event = nullptr);
    void continueTracking(Point location, const Event* event = nullptr);
    void endTracking(Point location, const Event* event = nullptr);
    void cancelTracking(const Event* event = nullptr);
    bool isTracking() const { return tracking_; }
    bool isTouchInside() const { return touchInside_; }

    // A disabled control takes no touches.
    View* hitTest(Point p, const Event* event) override;

    // The touches the recognisers leave to the control drive its tracking (the first touch of a
    // sequence; later ones are ignored).
    void touchesBegan(const TouchSet& touches, const Event* event) override;
    void touchesMoved(const TouchSet& touches, const Event* event) override;
    void touchesEnded(const TouchSet& touches, const Event* event) override;
    void touchesCancelled(const TouchSet& touches, const Event* event) override;

    bool applyInterfaceProperty(const std::string& key, const Json& value) override;
    // Wires an interface file's action: `event` is one of the names of controlEventNamed.
    bool connectAction(const std::string& event, ActionHandler handler) override;

protected:
    virtual void stateDidChange() { setNeedsDisplay(); }
    // Called at endTracking when the touch lifted inside (after TouchUpInside is sent).
    virtual void touchUpInside(Point location) {}

private:
    bool isInside(Point p) const;

    struct Entry {
        ActionId id;
        std::uint32_t events;
        ActionHandler handler;
    };
    std::vector<Entry> actions_;
    ActionId nextId_ = 1;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
    bool touchInside_ = false;
    std::uint64_t trackedTouch_ = 0;  // identifier of the touch being tracked (0: none)
};

}  // namespace qvx
