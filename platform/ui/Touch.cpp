/*
 * Holds the state of a contact and answers questions about it in the coordinates of a chosen view.
 * Readings are cleaned once, as a record or sample comes in, and stored in screen space;
 * conversion to window and then view space happens on request with the transforms of that moment.
 * An event owns its touches through its entries, and its queries filter those entries into sorted
 * sets. Responders that do not handle a touch hand it to the next one in the chain.
 */
#include "platform/ui/Touch.h"

#include "platform/graphics/AffineTransform.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

namespace qvx {

// ---------------------------------------------------------------------------------------------
// The responder chain's default: pass touches along.

void Responder::touchesBegan(const TouchSet& touches, const Event* event) {
    // The set and event are passed on unchanged, and the walk stops where there is no next
    // responder.
    if (Responder* next = nextResponder()) next->touchesBegan(touches, event);
}
void Responder::touchesMoved(const TouchSet& touches, const Event* event) {
    if (Responder* next = nextResponder()) next->touchesMoved(touches, event);
}
void Responder::touchesEnded(const TouchSet& touches, const Event* event) {
    if (Responder* next = nextResponder()) next->touchesEnded(touches, event);
}
void Responder::touchesCancelled(const TouchSet& touches, const Event* event) {
    if (Responder* next = nextResponder()) next->touchesCancelled(touches, event);
}

// ---------------------------------------------------------------------------------------------
// Touch

std::shared_ptr<Touch> Touch::make(std::uint64_t id, const TouchRecord& record,
                                   std::shared_ptr<Window> window, std::shared_ptr<View> view) {
    auto t = std::make_shared<Touch>();
    t->id_ = id;
    t->window_ = window;
    t->view_ = view;
    t->type_ = record.type;
    t->eraserEnd_ = record.eraserEnd;
    // The type must be set before this call, since update chooses the default maximum force and
    // the handling of angles by it.
    t->update(record);
    // On the first update the old position is only the default point, so it is overwritten; a new
    // touch then reports no movement.
    t->previousScreen_ = t->screen_;
    t->phase_ = record.phase;
    return t;
}

// A location, time or pen angle that is not finite leaves the earlier value in place, while a bad
// force or radius becomes 0.
void Touch::update(const TouchRecord& r) {
    previousScreen_ = screen_;
    if (std::isfinite(r.location.x) && std::isfinite(r.location.y)) screen_ = r.location;
    phase_ = r.phase;
    if (std::isfinite(r.timestamp)) timestamp_ = r.timestamp;
    const double defaultMax = type_ == TouchType::Stylus ? kStylusMaximumForce : kFingerMaximumForce;
    // The maximum is settled before the force, which is capped by it: a force of 5 with a reported
    // maximum of 4 is stored as 4.
    maxForce_ = (std::isfinite(r.maximumPossibleForce) && r.maximumPossibleForce > 0)
                    ? r.maximumPossibleForce
                    : defaultMax;
    force_ = (std::isfinite(r.force) && r.force > 0) ? std::min(r.force, maxForce_) : 0.0;
    majorRadius_ = (std::isfinite(r.majorRadius) && r.majorRadius > 0) ? r.majorRadius : 0.0;
    majorRadiusTolerance_ =
        (std::isfinite(r.majorRadiusTolerance) && r.majorRadiusTolerance > 0) ? r.majorRadiusTolerance : 0.0;
    if (type_ == TouchType::Stylus) {
        if (std::isfinite(r.altitude)) altitude_ = std::clamp(r.altitude, 0.0, M_PI / 2);
        if (std::isfinite(r.azimuth)) azimuth_ = r.azimuth;
    } else {
        altitude_ = M_PI / 2;
        azimuth_ = 0;
    }
    estimated_ = r.estimatedProperties;
}

// Identity, phase, type and maximum force come from this touch. The copy's previous location is
// this touch's current one, not that of the neighbouring sample.
Touch Touch::atSample(const TouchSample& s) const {
    Touch t = *this;
    t.previousScreen_ = screen_;
    if (std::isfinite(s.location.x) && std::isfinite(s.location.y)) t.screen_ = s.location;
    if (std::isfinite(s.timestamp)) t.timestamp_ = s.timestamp;
    t.force_ = (std::isfinite(s.force) && s.force > 0) ? std::min(s.force, maxForce_) : 0.0;
    t.majorRadius_ = (std::isfinite(s.majorRadius) && s.majorRadius > 0) ? s.majorRadius : 0.0;
    if (type_ == TouchType::Stylus) {
        if (std::isfinite(s.altitude)) t.altitude_ = std::clamp(s.altitude, 0.0, M_PI / 2);
        if (std::isfinite(s.azimuth)) t.azimuth_ = s.azimuth;
    }
    return t;
}

// The temporary shared pointer is released on return, so the result is valid only while something
// else owns the view.
View* Touch::view() const { return view_.lock().get(); }
Window* Touch::window() const { return window_.lock().get(); }

// The window's transform leads to screen space, so its inverse leads back. Once the window is
// gone, the screen point is returned as it is.
Point Touch::toWindow(Point screen) const {
    auto w = window_.lock();
    if (!w) return screen;
    return applyTransform(screen, w->transformToSuperview().inverted());
}

Point Touch::locationInView(const View* view) const {
    const Point w = toWindow(screen_);
    auto win = window_.lock();
    if (!view || view == win.get()) return w;
    return view->convertPointFromView(w, win.get());
}

// The old screen point is converted with the present transforms, so a view that moved since then
// does not add its own motion to the difference.
Point Touch::previousLocationInView(const View* view) const {
    const Point w = toWindow(previousScreen_);
    auto win = window_.lock();
    if (!view || view == win.get()) return w;
    return view->convertPointFromView(w, win.get());
}

double Touch::azimuthAngleInView(const View* view) const {
    const Point u = azimuthUnitVectorInView(view);
    return std::atan2(u.y, u.x);
}

Point Touch::azimuthUnitVectorInView(const View* view) const {
    Point dir{std::cos(azimuth_), std::sin(azimuth_)};
    // The direction through the linear part of screen -> view.
    auto win = window_.lock();
    AffineTransform toView = win ? win->transformToSuperview().inverted() : AffineTransform{};
    // The order matters: screen to window first, then window to view.
    if (view && win && view != win.get()) toView = toView.concat(win->transformToView(view));
    const Size d = applyTransformToSize(Size{dir.x, dir.y}, toView);
    const double len = std::hypot(d.width, d.height);
    // Scaling can change the length, so the result is normalised. A direction that collapses to
    // zero length, or is not a number, becomes the x axis.
    if (!(len > 0)) return {1, 0};
    return {d.width / len, d.height / len};
}

// ---------------------------------------------------------------------------------------------
// Event

TouchSet makeTouchSet(std::vector<Touch*> touches) {
    // Nulls have to go first because the sort reads each identifier. Sorting then brings repeats
    // together, which std::unique needs as it compares only neighbours.
    touches.erase(std::remove(touches.begin(), touches.end(), nullptr), touches.end());
    std::sort(touches.begin(), touches.end(),
              [](const Touch* a, const Touch* b) { return a->identifier() < b->identifier(); });
    touches.erase(std::unique(touches.begin(), touches.end()), touches.end());
    return touches;
}

TouchSet Event::allTouches() const {
    std::vector<Touch*> out;
    for (const auto& e : entries_) out.push_back(e.touch.get());
    return makeTouchSet(std::move(out));
}

// Touches whose view is gone are left out, and a null view gives an empty set.
TouchSet Event::touchesForView(const View* view) const {
    std::vector<Touch*> out;
    for (const auto& e : entries_) {
        View* v = e.touch->view();
        if (v && view && v->isDescendantOf(view)) out.push_back(e.touch.get());
    }
    return makeTouchSet(std::move(out));
}

TouchSet Event::touchesForWindow(const Window* window) const {
    std::vector<Touch*> out;
    // The null check matters: without it, a null argument would match touches whose window is
    // gone.
    for (const auto& e : entries_)
        if (window && e.touch->window() == window) out.push_back(e.touch.get());
    return makeTouchSet(std::move(out));
}

// The recognizer itself decides which touches are its own, whatever view they began on.
TouchSet Event::touchesForGestureRecognizer(const GestureRecognizer* recognizer) const {
    if (!recognizer) return {};
    std::vector<Touch*> out;
    for (const auto& e : entries_)
        if (recognizer->hasTouch(e.touch.get())) out.push_back(e.touch.get());
    return makeTouchSet(std::move(out));
}

// Matches by address, not identifier, so a copy made by atSample finds nothing here. The samples
// are returned as copies.
std::vector<Touch> Event::coalescedTouchesForTouch(const Touch* touch) const {
    for (const auto& e : entries_)
        if (e.touch.get() == touch) return e.coalesced;
    return {};
}

std::vector<Touch> Event::predictedTouchesForTouch(const Touch* touch) const {
    for (const auto& e : entries_)
        if (e.touch.get() == touch) return e.predicted;
    return {};
}

}  // namespace qvx
