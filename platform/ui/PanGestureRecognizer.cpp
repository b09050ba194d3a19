/*
 * Turns the movement of a group of touches into a translation and a velocity, both kept in window
 * space and converted to a view's space when asked for. Translation is the centroid minus origin_,
 * so whenever the set of touches changes, origin_ is shifted by as much as the centroid jumps.
 * Each move or lift goes through sample() before the state is decided, so the values are fresh
 * when the state changes.
 */
#include "platform/ui/PanGestureRecognizer.h"

#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

namespace qvx {

Point PanGestureRecognizer::translationInView(const View* view) const {
    return convertVectorFromWindow(translation_, view);
}

// unit and unitY are the columns of the window-to-view matrix, and w solves it by Cramer's rule.
// If the view shows window lengths halved, det is 0.25 and a translation of 10 becomes 10 * 0.5 /
// 0.25 = 20 in the window. A matrix with almost no determinant cannot be inverted, so the
// translation is then taken as it is.
void PanGestureRecognizer::setTranslation(Point translation, const View* view) {
    // Back into window space through the inverse of the view's linear part.
    Point unit = convertVectorFromWindow({1, 0}, view), unitY = convertVectorFromWindow({0, 1}, view);
    const double det = unit.x * unitY.y - unitY.x * unit.y;
    Point w = translation;
    if (std::fabs(det) > 1e-12)
        w = {(translation.x * unitY.y - unitY.x * translation.y) / det,
             (unit.x * translation.y - translation.x * unit.y) / det};
    origin_ = {centroidInWindow().x - w.x, centroidInWindow().y - w.y};
    translation_ = w;
    // Older samples were measured from the previous origin; keeping them would show the jump as
    // speed.
    samples_.clear();
    velocity_ = {};
}

Point PanGestureRecognizer::velocityInView(const View* view) const {
    return convertVectorFromWindow(velocity_, view);
}

void PanGestureRecognizer::rebase(int touchesBefore, Point centroidBefore) {
    if (touchesBefore <= 0) return;
    // Keep the translation where it stood although the centroid moved to other touches.
    const Point now = centroidInWindow();
    origin_ = {origin_.x + now.x - centroidBefore.x, origin_.y + now.y - centroidBefore.y};
}

void PanGestureRecognizer::sample(double time) {
    const Point c = centroidInWindow();
    translation_ = {c.x - origin_.x, c.y - origin_.y};
    // Samples older than a tenth of a second are dropped, but two are kept. After a finger rests
    // for a second and lifts, the pair left is the last move and the lift, at the same place, so
    // velocity comes out 0 rather than keeping its old value.
    samples_.push_back({time, translation_});
    while (samples_.size() > 2 && time - samples_.front().first > 0.1) samples_.pop_front();
    const auto& [t0, p0] = samples_.front();
    if (time - t0 > 1e-6) velocity_ = {(translation_.x - p0.x) / (time - t0), (translation_.y - p0.y) / (time - t0)};
}

void PanGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesBegan(touches, event);
    // The count already includes the new touches, so this is how many were down before them.
    const int before = numberOfTouches() - int(touches.size());
    if (state() == GestureState::Possible) {
        if (numberOfTouches() > maxTouches_ || !acceptsStart(touches)) {
            setState(GestureState::Failed);
            return;
        }
    }
    if (before == 0) {
        origin_ = centroidInWindow();
        translation_ = {};
        samples_.clear();
        samples_.push_back({event.timestamp(), {}});
        return;
    }
    // The centroid of the touches that were down, without the new ones.
    double x = 0, y = 0;
    int n = 0;
    for (Touch* t : this->touches())
        if (std::find(touches.begin(), touches.end(), t) == touches.end()) {
            x += t->locationInView(nullptr).x;
            y += t->locationInView(nullptr).y;
            ++n;
        }
    // Adding a touch at x 200 to one at 100 moves the centroid to 150; origin_ moves by the same
    // 50 and the translation stays.
    if (n > 0) rebase(n, {x / n, y / n});
}

void PanGestureRecognizer::touchesMoved(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesMoved(touches, event);
    sample(event.timestamp());
    const GestureState s = state();
    if (s == GestureState::Possible) {
        if (numberOfTouches() < minTouches_) return;
        // The comparison is strict: a move of (6, 8) is exactly 10 long and does not begin the
        // pan.
        if (std::hypot(translation_.x, translation_.y) > kHysteresis)
            setState(acceptsMovement(translation_) ? GestureState::Began : GestureState::Failed);
    } else if (s == GestureState::Began || s == GestureState::Changed) {
        setState(GestureState::Changed);
    }
}

void PanGestureRecognizer::touchesEnded(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesEnded(touches, event);
    sample(event.timestamp());
    // The lifting touches are still in the count and in touches(), so they are taken off here and
    // skipped in the loop below.
    const int left = numberOfTouches() - int(touches.size());
    const GestureState s = state();
    if (left <= 0) {
        if (s == GestureState::Began || s == GestureState::Changed) setState(GestureState::Ended);
        else setState(GestureState::Failed);
        return;
    }
    // The remaining touches carry on from the same translation.
    double x = 0, y = 0;
    for (Touch* t : this->touches())
        if (std::find(touches.begin(), touches.end(), t) == touches.end()) {
            x += t->locationInView(nullptr).x;
            y += t->locationInView(nullptr).y;
        }
    const Point c = centroidInWindow();
    // With touches at x 100 and 200, the centroid is 150. When the second lifts, origin_ moves by
    // 100 - 150 = -50, which cancels the centroid's jump at the next sample.
    origin_ = {origin_.x + x / left - c.x, origin_.y + y / left - c.y};
    if ((s == GestureState::Began || s == GestureState::Changed) && left < minTouches_) setState(GestureState::Ended);
}

void PanGestureRecognizer::touchesCancelled(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesCancelled(touches, event);
    setState(state() == GestureState::Possible ? GestureState::Failed : GestureState::Cancelled);
}

void PanGestureRecognizer::reset() {
    GestureRecognizer::reset();
    translation_ = {};
    velocity_ = {};
    samples_.clear();
    started_ = false;
}

}  // namespace qvx
