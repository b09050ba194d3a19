/*
 * Turns pointer events into touch records by tracking what is down: one pen, one mouse button, a
 * list of touch-screen contacts and at most one two-finger gesture made from a pinch or the wheel.
 * map() checks an event against that state, updates it and builds the records. Moves and ends
 * without a matching begin yield nothing, so a contact runs from Began through Moved to Ended or
 * Cancelled. A wheel gesture has no closing event, so idle() must be called repeatedly to end it,
 * while cancelAll() closes whatever is open from remembered positions.
 */
#include "platform/shell/gtk/GtkInputMapping.h"

#include <algorithm>
#include <cmath>

namespace qvx {

// An upright pen (0, 0) gives altitude pi/2 and, having no direction, azimuth 0. A reading of
// (0.5, 0) leans it about pi/4: tan is about 1, so altitude is about pi/4 and azimuth 0.
void tiltToAltitudeAzimuth(double xtilt, double ytilt, double& altitude, double& azimuth) {
    // Each axis leans the pen by up to a quarter turn; the pen's direction is then
    // (tan ax, tan ay, 1), and its altitude the angle of that direction to the surface.
    const double limit = M_PI / 2 - 1e-6;
    // Stopping just short of a quarter turn keeps each tangent at or below about 1e6, so a full
    // lean still has a usable direction when both axes are combined.
    const double ax = std::clamp(xtilt, -1.0, 1.0) * limit, ay = std::clamp(ytilt, -1.0, 1.0) * limit;
    const double tx = std::tan(ax), ty = std::tan(ay);
    const double lean = std::hypot(tx, ty);
    altitude = M_PI / 2 - std::atan(lean);
    azimuth = lean > 0 ? std::atan2(ty, tx) : 0;
}

Point InputMapping::toScreen(double x, double y) const {
    // A zero, negative or non-finite scale counts as 1, so the division below stays meaningful.
    // With scale 2 and offsetX 30, widget x 130 becomes screen x 50.
    const double k = options_.scale > 0 && std::isfinite(options_.scale) ? options_.scale : 1;
    return {(x - options_.offsetX) / k, (y - options_.offsetY) / k};
}

TouchSample InputMapping::penSample(const PointerSample& s) const {
    TouchSample out;
    out.location = toScreen(s.x, s.y);
    out.timestamp = s.time;
    // Missing pressure gives force 0 here; penRecord then marks the force as estimated, so a
    // reader can tell it from a real zero.
    out.force = s.pressure ? std::clamp(*s.pressure, 0.0, 1.0) * kStylusMaximumForce : 0;
    out.majorRadius = 0;
    // The direction needs both axes. With either missing, altitude and azimuth keep TouchSample's
    // defaults and penRecord flags them as estimated.
    if (s.xtilt && s.ytilt) tiltToAltitudeAzimuth(*s.xtilt, *s.ytilt, out.altitude, out.azimuth);
    return out;
}

TouchRecord InputMapping::penRecord(const PointerEvent& e, TouchPhase phase) const {
    TouchRecord r;
    r.sourceId = kPenContact;
    r.phase = phase;
    r.type = TouchType::Stylus;
    // Taken from the press that began the stroke, not from this event's device, so a stroke keeps
    // one end from Began to Ended.
    r.eraserEnd = penEraser_;
    const TouchSample s = penSample(e.sample);
    r.location = s.location;
    r.timestamp = s.timestamp;
    r.force = s.force;
    r.maximumPossibleForce = kStylusMaximumForce;
    r.altitude = s.altitude;
    r.azimuth = s.azimuth;
    if (!e.sample.pressure) r.estimatedProperties |= TouchPropertyForce;
    if (!e.sample.xtilt || !e.sample.ytilt) r.estimatedProperties |= TouchPropertyAltitude | TouchPropertyAzimuth;
    for (const PointerSample& h : e.history) r.history.push_back(penSample(h));
    return r;
}

// Places the fingers at opposite ends of a line through centre_, turned by angle_. With a spread
// of 100, scale 1 and angle 0 they sit 50 points left and right of it. This reads the gesture's
// geometry but not virtual_, so callers may clear virtual_ first and still get the last positions.
std::vector<TouchRecord> InputMapping::virtualFingers(TouchPhase phase, double time) {
    const double r = options_.virtualFingerSpread / 2 * spreadScale_;
    const double c = std::cos(angle_) * r, s = std::sin(angle_) * r;
    TouchRecord a, b;
    a.sourceId = kVirtualFingerA;
    b.sourceId = kVirtualFingerB;
    for (TouchRecord* f : {&a, &b}) {
        f->phase = phase;
        f->type = TouchType::Direct;
        f->timestamp = time;
        f->majorRadius = options_.fingerContactRadius;
        f->estimatedProperties = TouchPropertyForce;
    }
    a.location = {centre_.x - c, centre_.y - s};
    b.location = {centre_.x + c, centre_.y + s};
    return {a, b};
}

std::vector<TouchRecord> InputMapping::map(const PointerEvent& e) {
    const bool pen = e.device == PointerDevice::Pen || e.device == PointerDevice::Eraser;
    switch (e.kind) {
        case PointerEventKind::Press:
            if (pen) {
                // A further press while the pen is down must not begin the same contact id twice.
                if (penDown_) return {};
                penDown_ = true;
                // Set before penRecord runs, since that copies it into the record.
                penEraser_ = e.device == PointerDevice::Eraser;
                lastPen_ = toScreen(e.sample.x, e.sample.y);
                return {penRecord(e, TouchPhase::Began)};
            }
            if (e.device == PointerDevice::Mouse || e.device == PointerDevice::Touchpad) {
                // Other buttons are ignored, as is a second press before the release.
                if (e.button != 1 || mouseDown_) return {};
                mouseDown_ = true;
                TouchRecord r;
                r.sourceId = kMouseContact;
                r.phase = TouchPhase::Began;
                // The position is also kept for cancelAll, which has no event to take one from.
                r.location = lastMouse_ = toScreen(e.sample.x, e.sample.y);
                r.timestamp = e.sample.time;
                r.majorRadius = options_.mouseContactRadius;
                r.estimatedProperties = TouchPropertyForce;
                return {r};
            }
            return {};
        case PointerEventKind::Motion:
            if (pen) {
                if (!penDown_) return {};  // hovering
                lastPen_ = toScreen(e.sample.x, e.sample.y);
                return {penRecord(e, TouchPhase::Moved)};
            }
            // Without a held primary button this is plain hovering, which has no touch equivalent.
            if (!mouseDown_) return {};
            {
                TouchRecord r;
                r.sourceId = kMouseContact;
                r.phase = TouchPhase::Moved;
                r.location = lastMouse_ = toScreen(e.sample.x, e.sample.y);
                r.timestamp = e.sample.time;
                r.majorRadius = options_.mouseContactRadius;
                r.estimatedProperties = TouchPropertyForce;
                for (const PointerSample& h : e.history) {
                    TouchSample s;
                    s.location = toScreen(h.x, h.y);
                    s.timestamp = h.time;
                    s.majorRadius = options_.mouseContactRadius;
                    r.history.push_back(s);
                }
                return {r};
            }
        case PointerEventKind::Release:
            if (pen) {
                if (!penDown_) return {};
                penDown_ = false;
                return {penRecord(e, TouchPhase::Ended)};
            }
            if (e.button != 1 || !mouseDown_) return {};
            mouseDown_ = false;
            {
                TouchRecord r;
                r.sourceId = kMouseContact;
                r.phase = TouchPhase::Ended;
                r.location = lastMouse_ = toScreen(e.sample.x, e.sample.y);
                r.timestamp = e.sample.time;
                r.majorRadius = options_.mouseContactRadius;
                r.estimatedProperties = TouchPropertyForce;
                return {r};
            }
        case PointerEventKind::Cancel:
            return cancelAll(e.sample.time);
        case PointerEventKind::TouchBegin:
        case PointerEventKind::TouchUpdate:
        case PointerEventKind::TouchEnd:
        case PointerEventKind::TouchCancel: {
            auto it = std::find_if(sequences_.begin(), sequences_.end(),
                                   [&](const auto& q) { return q.first == e.sequence; });
            const bool known = it != sequences_.end();
            TouchPhase phase;
            if (e.kind == PointerEventKind::TouchBegin) {
                // A repeated begin for a contact already down is dropped rather than listed twice.
                if (known) return {};
                sequences_.push_back({e.sequence, toScreen(e.sample.x, e.sample.y)});
                // push_back may reallocate the vector, so the iterator found above can't be
                // reused.
                it = sequences_.end() - 1;
                phase = TouchPhase::Began;
            } else {
                // Covers late updates and ends for a contact that cancelAll has already called
                // off.
                if (!known) return {};
                phase = e.kind == PointerEventKind::TouchUpdate ? TouchPhase::Moved
                        : e.kind == PointerEventKind::TouchEnd  ? TouchPhase::Ended
                                                                : TouchPhase::Cancelled;
            }
            // Must come before the erase, which invalidates the iterator. The record below
            // therefore reads its position from the event.
            it->second = toScreen(e.sample.x, e.sample.y);
            if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) sequences_.erase(it);
            TouchRecord r;
            // The low 32 bits are moved above 2^32, clear of the small fixed ids of mouse, pen and
            // virtual fingers: sequence 0x7f0012345678 becomes 0x112345678. cancelAll must build
            // the id in the same way.
            r.sourceId = kTouchscreenBase + (e.sequence & 0xFFFFFFFFull);
            r.phase = phase;
            r.location = toScreen(e.sample.x, e.sample.y);
            r.timestamp = e.sample.time;
            r.majorRadius = options_.fingerContactRadius;
            r.estimatedProperties = TouchPropertyForce;
            for (const PointerSample& h : e.history) {
                TouchSample s;
                s.location = toScreen(h.x, h.y);
                s.timestamp = h.time;
                s.majorRadius = options_.fingerContactRadius;
                r.history.push_back(s);
            }
            return {r};
        }
        case PointerEventKind::PinchBegin:
            // One virtual gesture at a time, because both kinds use the same two finger ids. A
            // pinch that begins during a wheel gesture is dropped, and so are its updates and its
            // end.
            if (virtual_ != Virtual::None) return {};
            virtual_ = Virtual::Pinch;
            centre_ = toScreen(e.sample.x, e.sample.y);
            spreadScale_ = 1;
            angle_ = 0;
            return virtualFingers(TouchPhase::Began, e.sample.time);
        case PointerEventKind::PinchUpdate: {
            if (virtual_ != Virtual::Pinch) return {};
            const double k = options_.scale > 0 ? options_.scale : 1;
            // dx and dy are movements, so they are divided by the scale but not shifted by the
            // offset.
            centre_ = {centre_.x + e.dx / k, centre_.y + e.dy / k};
            // pinchScale counts from the start of the gesture and so replaces the old value,
            // whereas the angle is a change since the last event and is added. With a spread of
            // 100 the limits keep the fingers 5 to 2000 points apart.
            if (std::isfinite(e.pinchScale) && e.pinchScale > 0) spreadScale_ = std::clamp(e.pinchScale, 0.05, 20.0);
            if (std::isfinite(e.pinchAngleDelta)) angle_ += e.pinchAngleDelta;
            return virtualFingers(TouchPhase::Moved, e.sample.time);
        }
        case PointerEventKind::PinchEnd:
        case PointerEventKind::PinchCancel: {
            if (virtual_ != Virtual::Pinch) return {};
            virtual_ = Virtual::None;
            return virtualFingers(e.kind == PointerEventKind::PinchEnd ? TouchPhase::Ended : TouchPhase::Cancelled,
                                  e.sample.time);
        }
        case PointerEventKind::Scroll: {
            if (!e.control && !e.shift) return {};  // plain scrolling is not a gesture here
            if (virtual_ == Virtual::Pinch || !std::isfinite(e.dy)) return {};
            std::vector<TouchRecord> out;
            // The first step opens the gesture at scale 1 and then adds its own Moved records, so
            // one call can return four records. The centre stays where this step found the
            // pointer, even if the pointer moves later.
            if (virtual_ == Virtual::None) {
                virtual_ = Virtual::Wheel;
                centre_ = toScreen(e.sample.x, e.sample.y);
                spreadScale_ = 1;
                angle_ = 0;
                out = virtualFingers(TouchPhase::Began, e.sample.time);
            }
            const double steps = std::clamp(e.dy, -10.0, 10.0);
            // A step of -1 widens the spread by 1.1, from 100 to 110 points, and a step of +1
            // narrows it to about 91. Ctrl wins when Shift is held too.
            if (e.control) spreadScale_ = std::clamp(spreadScale_ * std::pow(options_.wheelZoomStep, -steps), 0.05, 20.0);
            else angle_ += steps * options_.wheelTurnStep;
            // idle() measures its pause from here, so sample times and its argument must come from
            // the same clock.
            lastWheel_ = e.sample.time;
            auto moved = virtualFingers(TouchPhase::Moved, e.sample.time);
            out.insert(out.end(), moved.begin(), moved.end());
            return out;
        }
    }
    return {};
}

// With the default 0.25 s pause and a last step at 10.0, a call at 10.2 returns nothing and one at
// 10.3 ends the gesture. A pinch is left alone, as it has its own end event.
std::vector<TouchRecord> InputMapping::idle(double now) {
    if (virtual_ != Virtual::Wheel || now - lastWheel_ < options_.wheelIdleEnd) return {};
    virtual_ = Virtual::None;
    return virtualFingers(TouchPhase::Ended, now);
}

// Records are made from the stored positions before the state is cleared, so a second call in a
// row returns nothing.
std::vector<TouchRecord> InputMapping::cancelAll(double now) {
    std::vector<TouchRecord> out;
    auto cancel = [&](std::uint64_t id, Point p, TouchType type) {
        TouchRecord r;
        r.sourceId = id;
        r.phase = TouchPhase::Cancelled;
        r.type = type;
        r.location = p;
        r.timestamp = now;
        out.push_back(r);
    };
    if (mouseDown_) cancel(kMouseContact, lastMouse_, TouchType::Direct);
    if (penDown_) cancel(kPenContact, lastPen_, TouchType::Stylus);
    mouseDown_ = penDown_ = false;
    for (auto& [seq, where] : sequences_) cancel(kTouchscreenBase + (seq & 0xFFFFFFFFull), where, TouchType::Direct);
    sequences_.clear();
    if (virtual_ != Virtual::None) {
        virtual_ = Virtual::None;
        auto v = virtualFingers(TouchPhase::Cancelled, now);
        out.insert(out.end(), v.begin(), v.end());
    }
    return out;
}

}  // namespace qvx
