/*
 * Decides, for one sequence of touches, which gesture recognisers win and what the touched views
 * get to see. addTouch enrols the candidates, and deliver hands the changed touches to them before
 * queueing the same changes for the views. Recognisers answer through requestState, which changes
 * their state, parks the change until others have failed, or fails them. settle then repeats its
 * steps until nothing changes: waiting members, losers, actions, resets, view deliveries and the
 * end of the sequence. depth_ counts the callbacks in progress and holds settle back until the
 * outermost one has returned.
 */
#include "platform/ui/GestureArena.h"

#include "platform/foundation/Log.h"
#include "platform/ui/View.h"

#include <algorithm>

namespace qvx {

// One recogniser's part in the sequence. everTouches keeps the ids of touches that have lifted or
// been ignored, so that rivals are still found through them, while the list in TouchEntry names
// who follows a touch now. While pending is set, the recogniser's own state stays Possible.
struct GestureArena::Member {
    std::shared_ptr<GestureRecognizer> gr;
    std::vector<std::uint64_t> everTouches;  // ids of the touches it was given this sequence
    GestureState pending = GestureState::Possible;  // a transition waiting for failures
    std::vector<GestureState> queued;               // states whose actions are still to run
    bool waitedFromBegin = false;  // the waiting transition was a begin (later turned into an end)
    std::vector<std::uint64_t> settledTouches;  // touches it decided on before a reset
};



// A touch and how far its view has got with it. The view sees an end or a cancellation only if
// viewBegan is set, and nothing after viewDone. The entry stays after the touch lifts, since
// queued deliveries and later checks still look it up.
struct GestureArena::TouchEntry {
    std::shared_ptr<Touch> touch;
    std::vector<GestureRecognizer*> recognizers;  // members following it (members own them)
    bool toView = true;
    bool viewBegan = false;
    bool viewDone = false;
    bool cancelledForView = false;
    bool inputDone = false;  // ended or cancelled at the source
};

// A change queued for the view. The phase is stored because the touch itself moves on while the
// delivery is held: a Began may go out after the finger has lifted.
struct GestureArena::Delivery {
    std::shared_ptr<Touch> touch;
    TouchPhase phase;
    std::shared_ptr<const Event> event;
};

// waitedFromBegin is decided when the wait starts and survives a later change of target. Began
// followed by Ended leaves it true, so recognize can still report the begin; a wait that starts
// with Ended leaves it false. Going back to Possible clears it.
void GestureArena::setPending(Member& m, GestureState s) {
    if (s == GestureState::Possible) m.waitedFromBegin = false;
    else if (m.pending == GestureState::Possible) m.waitedFromBegin = s == GestureState::Began;
    m.pending = s;
    m.gr->waiting_ = s;
}

GestureArena::GestureArena() = default;

GestureArena::~GestureArena() {
    // Recognisers are shared and may outlive the arena, so their back pointers are cleared.
    for (auto& m : members_)
        if (m->gr->arena_ == this) m->gr->arena_ = nullptr;
}

// Null also tells callers that a handler has withdrawn the recogniser. The Member's address holds
// until it is erased, because members_ stores pointers to it.
GestureArena::Member* GestureArena::find(const GestureRecognizer* recognizer) {
    for (auto& m : members_)
        if (m->gr.get() == recognizer) return m.get();
    return nullptr;
}

bool GestureArena::isMember(const GestureRecognizer* recognizer) const {
    for (auto& m : members_)
        if (m->gr.get() == recognizer) return true;
    return false;
}

GestureArena::TouchEntry* GestureArena::entryFor(const Touch* touch) {
    for (auto& e : touches_)
        if (e->touch.get() == touch) return e.get();
    return nullptr;
}

// Lifted touches stay in touches_, so the test is inputDone and not whether the list is empty.
bool GestureArena::hasTouchesDown() const {
    for (auto& e : touches_)
        if (!e->inputDone) return true;
    return false;
}

bool GestureArena::follows(const Member& m, const Touch* touch) const {
    for (auto& e : touches_)
        if (e->touch.get() == touch)
            return std::find(e->recognizers.begin(), e->recognizers.end(), m.gr.get()) != e->recognizers.end();
    return false;
}

// True for touches the member had before its last reset. deliver no longer hands it those, and
// held no longer lets it delay them.
bool GestureArena::settled(const Member& m, const Touch* touch) const {
    return std::find(m.settledTouches.begin(), m.settledTouches.end(), touch->identifier()) != m.settledTouches.end();
}

// Compares past touches too: {1, 2} and {2, 3} compete through 2 even after touch 2 has lifted.
bool GestureArena::shareTouch(const Member& a, const Member& b) const {
    for (auto id : a.everTouches)
        if (std::find(b.everTouches.begin(), b.everTouches.end(), id) != b.everTouches.end()) return true;
    return false;
}

// One yes from either delegate is enough; with no delegate the two exclude each other.
bool GestureArena::simultaneous(GestureRecognizer& a, GestureRecognizer& b) const {
    if (a.delegate_ && a.delegate_->gestureRecognizerShouldRecognizeSimultaneously(a, b)) return true;
    if (b.delegate_ && b.delegate_->gestureRecognizerShouldRecognizeSimultaneously(b, a)) return true;
    return false;
}

// The wait can come from the waiter's own requirements, from its delegate or from the other's
// delegate. A requirement that no longer exists locks to null and matches nothing.
bool GestureArena::mustWaitFor(GestureRecognizer& waiter, GestureRecognizer& other) const {
    for (auto& w : waiter.requirements_)
        if (w.lock().get() == &other) return true;
    if (waiter.delegate_ && waiter.delegate_->gestureRecognizerShouldRequireFailureOf(waiter, other)) return true;
    if (other.delegate_ && other.delegate_->gestureRecognizerShouldBeRequiredToFailBy(other, waiter)) return true;
    return false;
}

// Considers only recognisers in this arena. Wait does not end the search, since a later member
// that has recognised must still give Failed. If m needs A and B, with A Possible and B Failed,
// the answer is Wait; once A fails it is Clear, and if A begins it is Failed.
GestureArena::Requirement GestureArena::requirementStatus(Member& m) {
    Requirement status = Requirement::Clear;
    for (auto& o : members_) {
        if (o.get() == &m || !mustWaitFor(*m.gr, *o->gr)) continue;
        switch (o->gr->state_) {
            case GestureState::Failed:
                break;
            case GestureState::Possible:
                status = Requirement::Wait;
                break;
            default:  // recognised (running, or ended this very moment)
                return Requirement::Failed;
        }
    }
    return status;
}

// ---------------------------------------------------------------------------------------------
// Joining and delivery

void GestureArena::addTouch(const std::shared_ptr<Touch>& touch,
                            const std::vector<std::shared_ptr<GestureRecognizer>>& candidates, bool toView) {
    auto e = std::make_unique<TouchEntry>();
    e->touch = touch;
    e->toView = toView;
    // A recogniser becomes a member with its first touch, and later touches find the same member,
    // so its history covers the whole sequence.
    for (auto& gr : candidates) {
        if (!gr) continue;
        if (gr->arena_ && gr->arena_ != this) continue;  // busy with another sequence
        Member* m = find(gr.get());
        if (!m) {
            auto nm = std::make_unique<Member>();
            nm->gr = gr;
            m = nm.get();
            members_.push_back(std::move(nm));
            gr->arena_ = this;
        }
        // A failed member takes no further touches; it stays failed until the sequence finishes or
        // it is withdrawn.
        if (m->gr->state_ == GestureState::Failed) continue;
        m->everTouches.push_back(touch->identifier());
        e->recognizers.push_back(gr.get());
    }
    touches_.push_back(std::move(e));
}

// Sorts the changed touches by phase for each member, calls its handlers and runs the resulting
// actions at once. A handler may withdraw its recogniser, which is why find is asked again after
// each call. The views' share is queued last, so that a recogniser can hold or cancel a change
// before the view sees it.
void GestureArena::deliver(const std::shared_ptr<const Event>& event, const TouchSet& changed) {
    lastEvent_ = event;
    ++depth_;
    // Members may join while handlers run (they do not here), so walk a snapshot.
    std::vector<std::shared_ptr<GestureRecognizer>> order;
    for (auto& m : members_) order.push_back(m->gr);
    for (auto& gr : order) {
        Member* m = find(gr.get());
        if (!m) continue;
        TouchSet began, moved, ended, cancelled;
        for (Touch* t : changed) {
            if (!follows(*m, t) || settled(*m, t)) continue;
            switch (t->phase()) {
                case TouchPhase::Began: began.push_back(t); break;
                case TouchPhase::Moved: moved.push_back(t); break;
                case TouchPhase::Stationary: break;
                case TouchPhase::Ended: ended.push_back(t); break;
                case TouchPhase::Cancelled: cancelled.push_back(t); break;
            }
        }
        if (began.empty() && moved.empty() && ended.empty() && cancelled.empty()) continue;
        if (!gr->view_ || !gr->enabled_) {
            withdraw(*gr);
            continue;
        }
        // Checked again before each handler, because an earlier one in this round may have failed
        // or withdrawn the recogniser.
        auto alive = [&] { return find(gr.get()) && gr->state_ != GestureState::Failed; };
        // Remembers where the followed touches are, for locationInView after they lifted.
        auto note = [&] {
            double x = 0, y = 0;
            for (Touch* t : gr->touches_) {
                x += t->screenLocation().x;
                y += t->screenLocation().y;
            }
            // With no touches left the earlier values stay. Touches at (10, 20) and (30, 40) give
            // (20, 30).
            if (!gr->touches_.empty()) {
                gr->lastScreenCentroid_ = {x / gr->touches_.size(), y / gr->touches_.size()};
                gr->lastWindow_ = gr->touches_.front()->windowRef();
            }
        };
        auto drop = [&](const TouchSet& set) {
            auto& ts = gr->touches_;
            for (Touch* t : set) ts.erase(std::remove(ts.begin(), ts.end(), t), ts.end());
        };
        if (!began.empty() && alive()) {
            for (Touch* t : began) gr->touches_.push_back(t);
            gr->touches_ = makeTouchSet(gr->touches_);
            note();
            gr->touchesBegan(began, *event);
            if (find(gr.get())) runQueuedActions(*find(gr.get()));
        }
        if (!moved.empty() && alive()) {
            note();
            gr->touchesMoved(moved, *event);
            if (find(gr.get())) runQueuedActions(*find(gr.get()));
        }
        if (!ended.empty()) {
            note();
            if (alive()) {
                gr->touchesEnded(ended, *event);
                if (find(gr.get())) runQueuedActions(*find(gr.get()));
            }
            // Dropped after the handler, which can therefore still read the lifted touches in
            // touches_, and dropped for a failed recogniser as well.
            drop(ended);
        }
        if (!cancelled.empty()) {
            note();
            if (alive()) {
                gr->touchesCancelled(cancelled, *event);
                if (find(gr.get())) runQueuedActions(*find(gr.get()));
            }
            drop(cancelled);
        }
        // Lets settle run between members when this is the outermost call. If this member has just
        // recognised, the rivals it prevents have failed before their turn comes, and alive then
        // keeps the event from them.
        --depth_;
        settle();
        ++depth_;
    }
    // The view's share, in touch order.
    for (Touch* t : changed) {
        TouchEntry* e = entryFor(t);
        if (!e) continue;
        // Set only after the members' loop, so the settling inside that loop still counts a
        // lifting touch as down and cannot finish the sequence early.
        if (t->phase() == TouchPhase::Ended || t->phase() == TouchPhase::Cancelled) e->inputDone = true;
        if (!e->toView || e->cancelledForView || e->viewDone || t->phase() == TouchPhase::Stationary) continue;
        queue_.push_back(Delivery{e->touch, t->phase(), event});
    }
    --depth_;
    settle();
}

// ---------------------------------------------------------------------------------------------
// State changes

void GestureArena::requestState(GestureRecognizer& gr, GestureState s) {
    Member* m = find(&gr);
    if (!m) return;
    const GestureState cur = gr.state_;
    const bool waiting = m->pending != GestureState::Possible;
    if (cur == GestureState::Possible) {
        if (waiting) {
            // A gesture that began and ended while waiting keeps its wait, now with Ended as the
            // target.
            if (s == GestureState::Ended) setPending(*m, GestureState::Ended);
            else if (s == GestureState::Failed || s == GestureState::Cancelled) fail(*m);
            // Changed while waiting: the gesture goes on; the begin still waits.
        } else if (s == GestureState::Began || s == GestureState::Ended) {
            tryLeavePossible(*m, s);
        } else if (s == GestureState::Failed || s == GestureState::Cancelled) {
            fail(*m);
        } else {
            debugLog("gesture: %s ignored %s while possible", gr.kindName().c_str(), gestureStateName(s));
        }
    } else if (cur == GestureState::Began || cur == GestureState::Changed) {
        if (s == GestureState::Changed || s == GestureState::Ended || s == GestureState::Cancelled) {
            gr.state_ = s;
            queueAction(*m, s);
        } else if (s == GestureState::Failed) {
            // A running gesture cannot fail any more; it is called off instead.
            gr.state_ = GestureState::Cancelled;
            queueAction(*m, GestureState::Cancelled);
        }
    } else {
        debugLog("gesture: %s ignored %s after %s", gr.kindName().c_str(), gestureStateName(s),
                 gestureStateName(cur));
    }
    // Outside any callback nobody else would run the actions or settle, so it is done here. Inside
    // one, the outer call does both.
    if (depth_ == 0) {
        runQueuedActions(*m);
        settle();
    }
}

// The gate every move out of Possible passes, in order: enabled and attached, delegate, view,
// running rivals, required failures. settle comes through here again when a wait is over, so the
// delegate and the view may be asked twice for one gesture.
void GestureArena::tryLeavePossible(Member& m, GestureState target) {
    GestureRecognizer& gr = *m.gr;
    if (!gr.enabled_ || !gr.view_) return fail(m);
    if (gr.delegate_ && !gr.delegate_->gestureRecognizerShouldBegin(gr)) return fail(m);
    if (!gr.view_->gestureRecognizerShouldBegin(gr)) return fail(m);
    for (auto& o : members_) {
        if (o.get() == &m) continue;
        const GestureState os = o->gr->state_;
        // A running gesture blocks this one only if they share a touch, neither delegate lets them
        // run together, and both sides accept the prevention.
        if ((os == GestureState::Began || os == GestureState::Changed) && shareTouch(m, *o) &&
            !simultaneous(gr, *o->gr) && o->gr->canPreventGestureRecognizer(gr) &&
            gr.canBePreventedByGestureRecognizer(*o->gr))
            return fail(m);
    }
    switch (requirementStatus(m)) {
        case Requirement::Failed: return fail(m);
        // The state stays Possible while waiting, so a rival that recognises meanwhile can still
        // make this one fail.
        case Requirement::Wait: setPending(m, target); return;
        case Requirement::Clear: return recognize(m, target);
    }
}

void GestureArena::recognize(Member& m, GestureState target) {
    // Read before setPending clears the flag. A begin that waited and then became an end queues
    // two actions, Began and Ended, although the state goes straight to Ended.
    const bool beganFirst = m.waitedFromBegin && target == GestureState::Ended;
    setPending(m, GestureState::Possible);
    m.gr->state_ = target;
    if (beganFirst) queueAction(m, GestureState::Began);
    queueAction(m, target);
    // Failing the rivals and cancelling the view's touches is left to settle, since handlers may
    // still be running here.
    newlyRecognized_.push_back(&m);
}

// A running gesture has already reported its begin, so it ends as Cancelled with an action. One
// that is still Possible fails silently, and an ended one is left as it is.
void GestureArena::fail(Member& m) {
    setPending(m, GestureState::Possible);
    GestureRecognizer& gr = *m.gr;
    if (gr.state_ == GestureState::Began || gr.state_ == GestureState::Changed) {
        gr.state_ = GestureState::Cancelled;
        queueAction(m, GestureState::Cancelled);
        return;
    }
    if (gr.state_ == GestureState::Possible) gr.state_ = GestureState::Failed;
}

void GestureArena::queueAction(Member& m, GestureState state) { m.queued.push_back(state); }

// Runs the actions in the order they were queued. With Began and Ended queued and the state
// already Ended, the first action reads Began and the second reads Ended.
void GestureArena::runQueuedActions(Member& m) {
    auto keep = m.gr;  // an action may drop the last other owner
    while (!m.queued.empty()) {
        const GestureState s = m.queued.front();
        m.queued.erase(m.queued.begin());
        // The action reads the state it is run for, even when the handler moved on already.
        const GestureState now = keep->state_;
        keep->state_ = s;
        ++depth_;
        keep->runActions();
        --depth_;
        // The state is put back only if the action left it alone; a change made by the handler
        // wins.
        if (keep->state_ == s) keep->state_ = now;
        // m has been destroyed by then and must not be touched, not even to test its queue.
        if (!find(keep.get())) return;  // withdrawn by its action
    }
}

void GestureArena::resetMember(Member& m) {
    auto keep = m.gr;
    // What it decided about its touches so far is final: it no longer holds them back.
    m.settledTouches = m.everTouches;
    setPending(m, GestureState::Possible);
    m.queued.clear();
    // The raised depth keeps a state request made inside reset from settling in the middle of it.
    ++depth_;
    keep->reset();
    --depth_;
    // Set last, so the member starts from Possible whatever reset left behind.
    keep->state_ = GestureState::Possible;
}

void GestureArena::ignoreTouch(GestureRecognizer& gr, Touch* touch) {
    TouchEntry* e = entryFor(touch);
    if (!e) return;
    auto& rs = e->recognizers;
    rs.erase(std::remove(rs.begin(), rs.end(), &gr), rs.end());
    auto& ts = gr.touches_;
    ts.erase(std::remove(ts.begin(), ts.end(), touch), ts.end());
    // This recogniser may have been what held the touch back from its view, so the queue is looked
    // at again.
    if (depth_ == 0) settle();
}

// Takes a recogniser out in the middle of a sequence. A running gesture first reports Cancelled;
// then every reference to the member goes, and only then the member itself.
void GestureArena::withdraw(GestureRecognizer& gr) {
    Member* m = find(&gr);
    if (!m) return;
    auto keep = m->gr;
    if (gr.state_ == GestureState::Began || gr.state_ == GestureState::Changed) {
        gr.state_ = GestureState::Cancelled;
        m->queued.push_back(GestureState::Cancelled);
        runQueuedActions(*m);
        // The cancel action may itself have withdrawn the recogniser, which leaves nothing more to
        // do.
        m = find(&gr);
        if (!m) return;
    }
    for (auto& e : touches_) {
        auto& rs = e->recognizers;
        rs.erase(std::remove(rs.begin(), rs.end(), &gr), rs.end());
    }
    // This list holds plain pointers to members, so the entry must go before the member is
    // destroyed.
    newlyRecognized_.erase(std::remove(newlyRecognized_.begin(), newlyRecognized_.end(), m),
                           newlyRecognized_.end());
    gr.touches_.clear();
    if (gr.state_ != GestureState::Possible) {
        ++depth_;
        gr.reset();
        --depth_;
        gr.state_ = GestureState::Possible;
    }
    gr.arena_ = nullptr;
    members_.erase(std::remove_if(members_.begin(), members_.end(),
                                  [&](const std::unique_ptr<Member>& x) { return x->gr.get() == &gr; }),
                   members_.end());
    if (depth_ == 0) settle();
}

// ---------------------------------------------------------------------------------------------
// The view's share

void GestureArena::cancelForView(TouchEntry& e) {
    // Works once per touch. Undelivered changes are dropped, and the view is told only if it saw
    // the touch begin and has not seen it end; otherwise it never learns of the touch.
    if (e.cancelledForView) return;
    e.cancelledForView = true;
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                                [&](const Delivery& d) { return d.touch == e.touch; }),
                 queue_.end());
    if (e.viewBegan && !e.viewDone) {
        e.viewDone = true;
        if (View* v = e.touch->view()) {
            auto keep = v->sharedFromThis();
            const TouchPhase phase = e.touch->phase();
            // The view sees the touch end by cancellation, whatever it is doing at the source.
            e.touch->setPhase(TouchPhase::Cancelled);
            v->touchesCancelled(TouchSet{e.touch.get()}, lastEvent_.get());
            // Put back because recognisers still following the touch read its real phase.
            e.touch->setPhase(phase);
        }
    }
}

// A change waits while an undecided, enabled member that follows the touch asks for the delay.
// Once that member recognises, fails or is reset it no longer counts. Cancellations are not
// delayed on their own account.
bool GestureArena::held(const Delivery& d) const {
    if (d.phase == TouchPhase::Cancelled) return false;
    for (auto& m : members_) {
        const GestureRecognizer& gr = *m->gr;
        if (gr.state_ != GestureState::Possible || !gr.enabled_) continue;
        if (!follows(*m, d.touch.get())) continue;
        if (settled(*m, d.touch.get())) continue;
        if ((d.phase == TouchPhase::Began || d.phase == TouchPhase::Moved) && gr.delaysTouchesBegan_) return true;
        if (d.phase == TouchPhase::Ended && gr.delaysTouchesEnded_) return true;
    }
    return false;
}

// Delivers what is no longer held. Once one change of a touch is held, its later ones are blocked
// too, so a view cannot get a move before its begin; other touches may overtake. With A Began
// held, B Began, A Moved and B Moved queued, both changes of B go out and both of A stay.
void GestureArena::flushView() {
    std::vector<const Touch*> blocked;
    std::size_t i = 0;
    while (i < queue_.size()) {
        const Delivery d = queue_[i];
        const bool isBlocked = std::find(blocked.begin(), blocked.end(), d.touch.get()) != blocked.end();
        if (isBlocked || held(d)) {
            if (!isBlocked) blocked.push_back(d.touch.get());
            ++i;
            continue;
        }
        // Gather the deliverable events that follow for the same view, phase and moment.
        View* view = d.touch->view();
        std::vector<Delivery> batch{d};
        queue_.erase(queue_.begin() + std::ptrdiff_t(i));
        // Starts at i because the erase moved the next delivery into that slot. Two fingers
        // landing on one view in the same event thus arrive in a single touchesBegan call.
        for (std::size_t j = i; j < queue_.size();) {
            const Delivery& n = queue_[j];
            const bool nBlocked = std::find(blocked.begin(), blocked.end(), n.touch.get()) != blocked.end();
            if (n.event == d.event && n.phase == d.phase && n.touch->view() == view && !nBlocked && !held(n)) {
                batch.push_back(n);
                queue_.erase(queue_.begin() + std::ptrdiff_t(j));
            } else {
                ++j;
            }
        }
        TouchSet set;
        for (auto& b : batch) {
            TouchEntry* e = entryFor(b.touch.get());
            if (!e || e->cancelledForView || e->viewDone) continue;
            if (b.phase == TouchPhase::Began) e->viewBegan = true;
            else if (!e->viewBegan) continue;  // its begin never reached the view
            if (b.phase == TouchPhase::Ended || b.phase == TouchPhase::Cancelled) e->viewDone = true;
            set.push_back(b.touch.get());
        }
        if (set.empty() || !view) continue;
        set = makeTouchSet(set);
        auto keep = view->sharedFromThis();
        // A delayed event is delivered with the phase it had; the touch reads that phase.
        std::vector<TouchPhase> phases;
        for (Touch* t : set) {
            phases.push_back(t->phase());
            t->setPhase(d.phase);
        }
        ++depth_;
        switch (d.phase) {
            case TouchPhase::Began: view->touchesBegan(set, d.event.get()); break;
            case TouchPhase::Moved: view->touchesMoved(set, d.event.get()); break;
            case TouchPhase::Ended: view->touchesEnded(set, d.event.get()); break;
            case TouchPhase::Cancelled: view->touchesCancelled(set, d.event.get()); break;
            case TouchPhase::Stationary: break;
        }
        --depth_;
        // The real phases return once the view has handled the delayed one.
        for (std::size_t k = 0; k < set.size(); ++k) set[k]->setPhase(phases[k]);
        i = 0;  // the view's handler may have changed states; look again from the start
        blocked.clear();
    }
}

// ---------------------------------------------------------------------------------------------
// Settling

void GestureArena::settle() {
    // A call from a handler or from a running settle returns at once and leaves the work to the
    // outer call.
    if (settling_ || depth_ > 0) return;
    settling_ = true;
    bool changed = true;
    // One step can enable another, hence the repetition. If A waits on B and B fails, A is
    // recognised, its rivals fail, its action runs, and view changes that those members held can
    // go out.
    while (changed) {
        changed = false;
        // Waiting recognisers whose requirements decided.
        for (std::size_t i = 0; i < members_.size(); ++i) {
            Member& m = *members_[i];
            // This step comes before the resets, so a waiter sees a requirement that ended before
            // this pass as Ended, and not as Possible again.
            if (m.pending == GestureState::Possible || m.gr->state_ != GestureState::Possible) continue;
            const GestureState target = m.pending;
            switch (requirementStatus(m)) {
                case Requirement::Wait: break;
                case Requirement::Failed: fail(m); changed = true; break;
                case Requirement::Clear:
                    tryLeavePossible(m, target);
                    changed = true;
                    break;
            }
        }
        // The effects of recognition.
        while (!newlyRecognized_.empty()) {
            Member* m = newlyRecognized_.front();
            newlyRecognized_.erase(newlyRecognized_.begin());
            for (auto& o : members_) {
                // Only undecided members can lose, including those that are waiting; a gesture
                // already running is not stopped by a newcomer.
                if (o.get() == m || o->gr->state_ != GestureState::Possible) continue;
                if (!shareTouch(*m, *o)) continue;
                if (simultaneous(*m->gr, *o->gr)) continue;
                if (!m->gr->canPreventGestureRecognizer(*o->gr) || !o->gr->canBePreventedByGestureRecognizer(*m->gr))
                    continue;
                fail(*o);
            }
            // Only the touches this member still follows are taken from the view; the view keeps
            // the others.
            if (m->gr->cancelsTouchesInView_)
                for (auto& e : touches_)
                    if (std::find(e->recognizers.begin(), e->recognizers.end(), m->gr.get()) != e->recognizers.end() &&
                        std::find(m->everTouches.begin(), m->everTouches.end(), e->touch->identifier()) !=
                            m->everTouches.end())
                        cancelForView(*e);
            changed = true;
        }
        // Actions, then resets of the members that ended.
        for (std::size_t i = 0; i < members_.size(); ++i) {
            Member& m = *members_[i];
            if (!m.queued.empty()) {
                runQueuedActions(m);
                changed = true;
            }
        }
        for (std::size_t i = 0; i < members_.size(); ++i) {
            Member& m = *members_[i];
            const GestureState s = m.gr->state_;
            // The empty queue ensures the final action has run before the reset. Failed members
            // are not reset here: they must stay out of the sequence, and those waiting on them
            // must see the failure.
            if ((s == GestureState::Ended || s == GestureState::Cancelled) && m.queued.empty()) {
                resetMember(m);
                changed = true;
            }
        }
        const std::size_t before = queue_.size();
        flushView();
        // Handlers of the view may have changed states, so a delivery calls for another pass.
        if (queue_.size() != before) changed = true;
        finishIfDone(changed);
    }
    settling_ = false;
}

// Closes the sequence once the last touch is up. It first decides whatever is still open and lets
// settle run the consequences; in a later pass, with nothing outstanding, it resets and releases
// the members.
void GestureArena::finishIfDone(bool& changed) {
    if (finished_ || hasTouchesDown()) return;
    for (auto& m : members_) {
        GestureRecognizer& gr = *m->gr;
        if (gr.state_ == GestureState::Began || gr.state_ == GestureState::Changed) {
            // Running without touches: the recogniser never ended its gesture; end it for it.
            gr.state_ = GestureState::Cancelled;
            queueAction(*m, GestureState::Cancelled);
            changed = true;
        } else if (gr.state_ == GestureState::Possible && m->pending == GestureState::Possible &&
                   !gr.waitsForMoreTouches() && m->settledTouches.size() < m->everTouches.size()) {
            // Undecided after the last lift means failed, which frees those waiting on it. Fewer
            // settled than received touches means some came since the last reset: 1 of 2 fails,
            // while 2 of 2 was already decided and is left alone.
            gr.state_ = GestureState::Failed;
            changed = true;
        }
    }
    if (changed || !queue_.empty()) return;  // let the loop run the consequences first
    for (auto& m : members_) {
        if (m->pending != GestureState::Possible || !m->queued.empty()) return;
        // A recogniser expecting another touch keeps the arena open; its next change of state
        // leads back here through settle.
        if (m->gr->state_ == GestureState::Possible && m->gr->waitsForMoreTouches()) return;
    }
    for (auto& m : members_) {
        if (m->gr->state_ != GestureState::Possible) resetMember(*m);
        m->gr->touches_.clear();
        // Released recognisers can join another arena; addTouch skips those that still belong to a
        // different one.
        m->gr->arena_ = nullptr;
    }
    members_.clear();
    finished_ = true;
}

}  // namespace qvx
