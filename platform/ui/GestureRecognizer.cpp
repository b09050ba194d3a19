/*
 * Keeps a recogniser's actions, failure requirements and touch geometry, and moves it through its
 * states. While arena_ is set, state changes, ignored touches and withdrawals are handed to the
 * arena; without one, setState makes the transition, runs the actions and resets within one call.
 * The View methods at the end keep view_ and the view's list in step, so a recogniser sits in one
 * list at a time, and they clear view_ before the arena is told of the withdrawal.
 */
#include "platform/ui/GestureRecognizer.h"

#include "platform/foundation/Log.h"
#include "platform/ui/GestureArena.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace qvx {

const char* gestureStateName(GestureState state) {
    switch (state) {
        case GestureState::Possible: return "possible";
        case GestureState::Began: return "began";
        case GestureState::Changed: return "changed";
        case GestureState::Ended: return "ended";
        case GestureState::Cancelled: return "cancelled";
        case GestureState::Failed: return "failed";
    }
    return "unknown";
}

GestureRecognizer::GestureRecognizer(Action action) {
    if (action) addAction(std::move(action));
}

GestureRecognizer::~GestureRecognizer() = default;

// Ids count up from 1 and are not handed out again, so removing with an old id matches nothing.
GestureRecognizer::ActionId GestureRecognizer::addAction(Action action) {
    const ActionId id = nextActionId_++;
    actions_.push_back({id, std::move(action)});
    return id;
}

void GestureRecognizer::removeAction(ActionId id) {
    actions_.erase(std::remove_if(actions_.begin(), actions_.end(), [&](const Entry& e) { return e.id == id; }),
                   actions_.end());
}

void GestureRecognizer::runActions() {
    // A copy: an action may add or remove actions.
    auto list = actions_;
    // An action removed by an earlier one in this pass still runs, and one added now waits for the
    // next pass.
    for (auto& e : list)
        if (e.action) e.action(*this);
}

void GestureRecognizer::setState(GestureState s) {
    if (arena_) {
        arena_->requestState(*this, s);
        return;
    }
    // Outside a touch sequence (an owner cancelling between sequences, a test): the same
    // transitions, with nobody to compete with.
    auto keep = weak_from_this().lock();
    const GestureState cur = state_;
    if (cur == GestureState::Possible) {
        if (s == GestureState::Began || s == GestureState::Ended) {
            // The checks stop at the first no, so the view is not asked once the delegate refused.
            // A refusal runs no actions but still reaches the reset below.
            bool ok = enabled_ && (!delegate_ || delegate_->gestureRecognizerShouldBegin(*this)) &&
                      (!view_ || view_->gestureRecognizerShouldBegin(*this));
            state_ = ok ? s : GestureState::Failed;
            if (ok) runActions();
        } else if (s == GestureState::Failed || s == GestureState::Cancelled) {
            state_ = GestureState::Failed;
        } else {
            return;
        }
    } else if (cur == GestureState::Began || cur == GestureState::Changed) {
        // A gesture that has begun cannot fail any more: Failed asked for in Changed becomes
        // Cancelled, so the actions hear of the end.
        if (s == GestureState::Failed) s = GestureState::Cancelled;
        if (s == GestureState::Possible || s == GestureState::Began) return;
        state_ = s;
        runActions();
    } else {
        // Reached, for example, when an action running for Ended calls setState again before the
        // reset.
        debugLog("gesture: %s ignored %s after %s", kindName().c_str(), gestureStateName(s),
                 gestureStateName(cur));
        return;
    }
    // state_ is read afresh because an action may have called setState itself: if it ended a
    // gesture that just began, the nested call has already reset it and state_ is Possible here.
    // keep holds the object even if an action dropped the last other reference.
    if (state_ == GestureState::Ended || state_ == GestureState::Cancelled || state_ == GestureState::Failed) {
        // state_ stays final during reset(), so a setState call from an override is ignored rather
        // than starting a new gesture.
        reset();
        state_ = GestureState::Possible;
    }
}

void GestureRecognizer::setEnabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    if (!on && arena_) arena_->withdraw(*this);
}

void GestureRecognizer::requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other) {
    if (!other || other.get() == this) return;
    // Expired entries stay in the list; they lock to null, which cannot equal other, and
    // failureRequirements leaves them out.
    for (auto& w : requirements_)
        if (w.lock() == other) return;
    requirements_.push_back(other);
}

std::vector<std::shared_ptr<GestureRecognizer>> GestureRecognizer::failureRequirements() const {
    std::vector<std::shared_ptr<GestureRecognizer>> out;
    for (auto& w : requirements_)
        if (auto p = w.lock()) out.push_back(std::move(p));
    return out;
}

bool GestureRecognizer::hasTouch(const Touch* touch) const {
    return std::find(touches_.begin(), touches_.end(), touch) != touches_.end();
}

Point GestureRecognizer::locationOfTouch(int index, const View* view) const {
    if (index < 0 || index >= int(touches_.size())) {
        logLine("gesture: no touch %d (the recogniser follows %zu)", index, touches_.size());
        return {};
    }
    return touches_[std::size_t(index)]->locationInView(view);
}

Point GestureRecognizer::locationInView(const View* view) const {
    // The mean is taken after conversion: touches at (10, 20) and (30, 40) in the view give (20,
    // 30).
    if (!touches_.empty()) {
        double x = 0, y = 0;
        for (Touch* t : touches_) {
            const Point p = t->locationInView(view);
            x += p.x;
            y += p.y;
        }
        return {x / touches_.size(), y / touches_.size()};
    }
    auto win = lastWindow_.lock();
    Point p = lastScreenCentroid_;
    // The remembered point lies outside the window's space, so it goes through the window's
    // inverse transform first and then into the view. If the window is gone it is returned
    // unconverted.
    if (win) {
        p = applyTransform(p, win->transformToSuperview().inverted());
        if (view && view != win.get()) p = view->convertPointFromView(p, win.get());
    }
    return p;
}

Point GestureRecognizer::convertVectorFromWindow(Point v, const View* view) const {
    std::shared_ptr<Window> win = lastWindow_.lock();
    // A followed touch's window takes precedence over the remembered one.
    if (!touches_.empty()) win = touches_.front()->windowRef().lock();
    if (!view || !win || view == win.get()) return v;
    // Passed as a Size because a displacement should scale and turn with the view but not shift
    // with its origin.
    const Size s = applyTransformToSize(Size{v.x, v.y}, win->transformToView(view));
    return {s.width, s.height};
}

void GestureRecognizer::ignoreTouch(Touch* touch) {
    if (arena_) arena_->ignoreTouch(*this, touch);
}

void GestureRecognizer::touchesBegan(const TouchSet&, const Event&) {}
void GestureRecognizer::touchesMoved(const TouchSet&, const Event&) {}
void GestureRecognizer::touchesEnded(const TouchSet&, const Event&) {}
void GestureRecognizer::touchesCancelled(const TouchSet&, const Event&) {}
void GestureRecognizer::reset() {}

// ---------------------------------------------------------------------------------------------
// The view's list

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer) {
    if (!recognizer) return;
    if (recognizer->view_ == this) return;
    // Leaving the old view also withdraws the recogniser from a running sequence; the parameter
    // keeps it alive meanwhile.
    if (View* old = recognizer->view_) old->removeGestureRecognizer(recognizer.get());
    recognizer->view_ = this;
    gestureRecognizers_.push_back(std::move(recognizer));
}

void View::removeGestureRecognizer(const GestureRecognizer* recognizer) {
    auto it = std::find_if(gestureRecognizers_.begin(), gestureRecognizers_.end(),
                           [&](const std::shared_ptr<GestureRecognizer>& g) { return g.get() == recognizer; });
    if (it == gestureRecognizers_.end()) return;
    // The list may hold the last reference, and the recogniser is still used after the erase.
    std::shared_ptr<GestureRecognizer> gone = *it;
    gestureRecognizers_.erase(it);
    gone->view_ = nullptr;
    if (gone->arena_) gone->arena_->withdraw(*gone);
}

void View::detachGestureRecognizers() {
    // The local list owns the recognisers during the loop, so changes to gestureRecognizers_ made
    // during a withdrawal cannot upset the iteration.
    auto list = std::move(gestureRecognizers_);
    gestureRecognizers_.clear();
    for (auto& g : list) {
        g->view_ = nullptr;
        if (g->arena_) g->arena_->withdraw(*g);
    }
}

}  // namespace qvx
