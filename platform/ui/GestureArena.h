#pragma once
// The one place where gesture recognisers compete for a touch sequence, and where the view's
// share of the touches is decided.
//
// A sequence runs from the first touch landing (with none down) until every touch lifted and
// every recogniser that took part decided. Touches landing meanwhile join it. The dispatcher
// (TouchDispatcher.h) hands each touch to the arena with the recognisers it may go to (those of
// the hit view and its ancestors, nearest first, that are enabled, allow the touch's type and
// whose delegate accepts it), then delivers each event here. The rules:
//
//  1. Delivery. Every member not Failed gets its touches of the event (began, moved, ended,
//     cancelled), in member order; then the view's share is queued.
//  2. Leaving Possible (to Began, or to Ended for a discrete gesture) needs, in this order:
//     the recogniser enabled; its delegate's and its view's should-begin; no other member that
//     shares a touch with it running (Began or Changed) unless the two may recognise together;
//     and every recogniser it must wait for (requireGestureRecognizerToFail or the delegates'
//     run-time answers) that takes part here to have failed. While one of those is still
//     Possible the transition waits (the state stays Possible); when one is recognised, the
//     waiting recogniser fails. A requirement that takes no part here counts as failed.
//  3. Recognised. When a member is recognised, every other member still Possible that shares a
//     touch with it fails, unless the two may recognise together (either delegate says so) or
//     canPrevent / canBePrevented say no. When it cancels touches in view, the view gets
//     touchesCancelled for the touches it had begun, and nothing more of them.
//  4. The view's share. An event for the view waits while a member following that touch is
//     still Possible and delays it: began and moved with delaysTouchesBegan, ended with
//     delaysTouchesEnded. Events of one touch keep their order. Cancellations are never held.
//  5. Actions run after the handler that changed the state returned. Ended and Cancelled
//     members are reset right after their actions; the touches they had are settled for them
//     (they hear no more of them and hold none of them back), but they take part again with
//     touches that land later. Failed members sit out the rest of the sequence.
//  6. When the last touch lifted, members still Possible fail, except those that wait for more
//     touches (a multi-tap) and those waiting on another's failure; a member left running
//     without touches is cancelled. When all decided, every member is reset and the arena is
//     finished.

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Touch.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qvx {

class GestureArena {
public:
    GestureArena();
    ~GestureArena();
    GestureArena(const GestureArena&) = delete;
    GestureArena& operator=(const GestureArena&) = delete;

    // A touch joins the sequence with the recognisers it may go to; `toView` is false for a
    // touch the view must not see (a second touch on a view without multiple touches).
    void addTouch(const std::shared_ptr<Touch>& touch,
                  const std::vector<std::shared_ptr<GestureRecognizer>>& candidates, bool toView);
    // Delivers an event whose readings changed `changed` (touches already in the arena).
    void deliver(const std::shared_ptr<const Event>& event, const TouchSet& changed);

    // Whether the sequence is over (see rule 6); a finished arena takes no touches.
    bool isFinished() const { return finished_; }
    bool hasTouchesDown() const;
    bool isMember(const GestureRecognizer* recognizer) const;

    // From GestureRecognizer: a state change asked for by the recogniser or its owner.
    void requestState(GestureRecognizer& recognizer, GestureState state);
    void ignoreTouch(GestureRecognizer& recognizer, Touch* touch);
    // The recogniser leaves the sequence (its view is gone, or it was removed or disabled).
    void withdraw(GestureRecognizer& recognizer);

private:
    struct Member;
    struct TouchEntry;
    struct Delivery;
    enum class Requirement { Clear, Wait, Failed };

    Member* find(const GestureRecognizer* recognizer);
    TouchEntry* entryFor(const Touch* touch);
    bool follows(const Member& m, const Touch* touch) const;
    bool settled(const Member& m, const Touch* touch) const;
    bool shareTouch(const Member& a, const Member& b) const;
    bool simultaneous(GestureRecognizer& a, GestureRecognizer& b) const;
    bool mustWaitFor(GestureRecognizer& waiter, GestureRecognizer& other) const;
    Requirement requirementStatus(Member& m);
    void setPending(Member& m, GestureState state);
    void tryLeavePossible(Member& m, GestureState target);
    void recognize(Member& m, GestureState target);
    void fail(Member& m);
    void queueAction(Member& m, GestureState state);
    void runQueuedActions(Member& m);
    void resetMember(Member& m);
    void cancelForView(TouchEntry& e);
    bool held(const Delivery& d) const;
    void flushView();
    void settle();
    void finishIfDone(bool& changed);

    std::vector<std::unique_ptr<Member>> members_;
    std::vector<std::unique_ptr<TouchEntry>> touches_;
    std::vector<Delivery> queue_;
    std::vector<Member*> newlyRecognized_;
    std::shared_ptr<const Event> lastEvent_;
    int depth_ = 0;
    bool settling_ = false;
    bool finished_ = false;
};

}  // namespace qvx
