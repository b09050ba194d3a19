/*
 * Keeps a control's state flags and its list of actions, and turns touches into events for those
 * actions. The touch overrides follow one touch by its identifier and pass its location to the
 * tracking methods, which update the flags first and then call sendActions with a mask of events.
 * The state setters call stateDidChange only when a flag really changes. Interface files reach the
 * same setters and action list by name.
 */
#include "platform/ui/Control.h"

#include "platform/ui/Touch.h"

#include "platform/graphics/RectMath.h"
#include "platform/ui/InterfaceValues.h"

#include <algorithm>

namespace qvx {

// The match is exact and case-sensitive. connectAction refuses a name that gives 0, so an event
// missing from this table cannot be wired from an interface file.
std::uint32_t controlEventNamed(const std::string& name) {
    static const std::pair<const char*, std::uint32_t> names[] = {
        {"touchDown", ControlEventTouchDown},
        {"touchDownRepeat", ControlEventTouchDownRepeat},
        {"touchDragInside", ControlEventTouchDragInside},
        {"touchDragOutside", ControlEventTouchDragOutside},
        {"touchDragEnter", ControlEventTouchDragEnter},
        {"touchDragExit", ControlEventTouchDragExit},
        {"touchUpInside", ControlEventTouchUpInside},
        {"touchUpOutside", ControlEventTouchUpOutside},
        {"touchCancel", ControlEventTouchCancel},
        {"valueChanged", ControlEventValueChanged},
        {"primaryActionTriggered", ControlEventPrimaryActionTriggered},
    };
    for (const auto& [n, e] : names)
        if (name == n) return e;
    return 0;
}

Control::Control(Rect frame) : View(frame) {}

void Control::setEnabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    // The highlight goes first, with enabled_ already false, so disabling a highlighted control
    // calls stateDidChange twice.
    if (!on) setHighlighted(false);
    stateDidChange();
}

void Control::setSelected(bool on) {
    if (selected_ == on) return;
    selected_ = on;
    stateDidChange();
}

void Control::setHighlighted(bool on) {
    if (highlighted_ == on) return;
    highlighted_ = on;
    stateDidChange();
}

std::uint32_t Control::state() const {
    std::uint32_t s = ControlStateNormal;
    if (highlighted_) s |= ControlStateHighlighted;
    if (!enabled_) s |= ControlStateDisabled;
    if (selected_) s |= ControlStateSelected;
    return s;
}

// Ids start at 1 and are not reused after a removal, so 0 can stand for a refused registration.
Control::ActionId Control::addAction(std::uint32_t events, ActionHandler handler) {
    if (!handler || events == 0) return 0;
    const ActionId id = nextId_++;
    actions_.push_back({id, events, std::move(handler)});
    return id;
}

void Control::removeAction(ActionId id) {
    actions_.erase(std::remove_if(actions_.begin(), actions_.end(),
                                  [id](const Entry& e) { return e.id == id; }),
                   actions_.end());
}

void Control::removeAllActions() { actions_.clear(); }

std::size_t Control::actionCount(std::uint32_t events) const {
    return std::size_t(std::count_if(actions_.begin(), actions_.end(),
                                     [events](const Entry& e) { return (e.events & events) != 0; }));
}

void Control::sendActions(std::uint32_t events, const Event* event) {
    if (!enabled_) return;
    // A handler may add or remove actions, or release the control: work on a copy and keep
    // this control alive until the last handler returned.
    auto keep = weak_from_this().lock();
    // A handler removed during this send still runs, and one added waits for the next send. An
    // entry whose mask matches several of the events runs once.
    const auto entries = actions_;
    for (const auto& e : entries)
        if (e.events & events) e.handler(this, event);
}

// Negative insets grow the rect: bounds of 100 by 40 at the origin reach from -70 to 170 across
// and from -70 to 110 down.
bool Control::isInside(Point p) const {
    return rectContainsPoint(rectInset(bounds(), -70, -70), p);
}

void Control::beginTracking(Point location, const Event* event) {
    if (!enabled_) return;
    tracking_ = true;
    // The first location is not tested; counting it as inside makes a first move outside report
    // TouchDragExit.
    touchInside_ = true;
    setHighlighted(true);
    sendActions(ControlEventTouchDown, event);
}

// Enter and exit come from comparing with the last touchInside_, so it is stored only after both
// tests. Leaving gives TouchDragOutside | TouchDragExit (8 | 32 = 40) in one send, so a handler
// registered for both runs once.
void Control::continueTracking(Point location, const Event* event) {
    if (!tracking_) return;
    const bool inside = isInside(location);
    std::uint32_t events = inside ? ControlEventTouchDragInside : ControlEventTouchDragOutside;
    if (inside && !touchInside_) events |= ControlEventTouchDragEnter;
    if (!inside && touchInside_) events |= ControlEventTouchDragExit;
    touchInside_ = inside;
    setHighlighted(inside);
    sendActions(events, event);
}

void Control::endTracking(Point location, const Event* event) {
    if (!tracking_) return;
    // Cleared before anything is sent: handlers see isTracking() false, and a repeated end or
    // cancel does nothing.
    tracking_ = false;
    const bool inside = isInside(location);
    touchInside_ = inside;
    setHighlighted(false);
    if (inside) {
        sendActions(ControlEventTouchUpInside | ControlEventPrimaryActionTriggered, event);
        touchUpInside(location);
    } else {
        sendActions(ControlEventTouchUpOutside, event);
    }
}

void Control::cancelTracking(const Event* event) {
    if (!tracking_) return;
    tracking_ = false;
    touchInside_ = false;
    setHighlighted(false);
    sendActions(ControlEventTouchCancel, event);
}

// Answers null without asking View::hitTest, so a disabled control does not offer its subviews
// either.
View* Control::hitTest(Point p, const Event* event) {
    if (!enabled_) return nullptr;
    return View::hitTest(p, event);
}

bool Control::connectAction(const std::string& event, ActionHandler handler) {
    const std::uint32_t e = controlEventNamed(event);
    if (e == 0 || !handler) return false;
    addAction(e, std::move(handler));
    return true;
}

bool Control::applyInterfaceProperty(const std::string& key, const Json& value) {
    if (key == "enabled") setEnabled(boolFromJson(value));
    else if (key == "selected") setSelected(boolFromJson(value));
    else if (key == "highlighted") setHighlighted(boolFromJson(value));
    else return View::applyInterfaceProperty(key, value);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Touches

namespace {
// While no touch is tracked the id is 0, which finds nothing as long as touch identifiers are
// nonzero.
Touch* findTouch(const TouchSet& touches, std::uint64_t id) {
    for (Touch* t : touches)
        if (t->identifier() == id) return t;
    return nullptr;
}
}  // namespace

void Control::touchesBegan(const TouchSet& touches, const Event* event) {
    if (trackedTouch_ || touches.empty()) return;
    trackedTouch_ = touches.front()->identifier();
    beginTracking(touches.front()->locationInView(this), event);
}

void Control::touchesMoved(const TouchSet& touches, const Event* event) {
    if (Touch* t = findTouch(touches, trackedTouch_)) continueTracking(t->locationInView(this), event);
}

void Control::touchesEnded(const TouchSet& touches, const Event* event) {
    if (Touch* t = findTouch(touches, trackedTouch_)) {
        // Released before the handlers run, so a touch that begins during them can already be
        // tracked.
        trackedTouch_ = 0;
        endTracking(t->locationInView(this), event);
    }
}

void Control::touchesCancelled(const TouchSet& touches, const Event* event) {
    if (findTouch(touches, trackedTouch_)) {
        trackedTouch_ = 0;
        cancelTracking(event);
    }
}

}  // namespace qvx
