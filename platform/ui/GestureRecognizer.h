#pragma once
// The base of gesture recognisers: an object attached to a view that watches the touches landing
// on the view (and its subviews) and decides whether they make its gesture.
//
// States. Every recogniser starts Possible. A discrete one (tap, swipe) goes to Ended once
// (recognised) or to Failed; a continuous one (pan, pinch, rotation, long press) goes Began,
// Changed …, then Ended or Cancelled, or Failed before it began. Subclasses set the state
// from their touch handlers (or from a timer); the arena (GestureArena.h) applies the rules that
// may hold a transition back or turn it into Failed: should-begin, require-to-fail, and the
// exclusion of recognisers that may not recognise together. The actions run for Began, Changed,
// Ended and Cancelled, after the handler that set the state returned.
//
// Reset. After Ended or Cancelled (once the actions ran) the recogniser is reset at once; it
// hears nothing more of the touches it had, but may start over with touches that land later in
// the same sequence. After Failed it receives nothing more and is reset when the sequence is
// over.
//
// Ownership: the view owns its recognisers (shared_ptr); the recogniser's view pointer is a
// back reference the view clears when it lets the recogniser go or is destroyed. Recognisers
// are made with std::make_shared. Main thread only.

#include "platform/foundation/Geometry.h"
#include "platform/ui/InterfaceObject.h"
#include "platform/ui/Touch.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qvx {

class GestureArena;
class GestureRecognizer;
class View;

enum class GestureState { Possible = 0, Began = 1, Changed = 2, Ended = 3, Cancelled = 4, Failed = 5 };
inline constexpr GestureState GestureRecognized = GestureState::Ended;

const char* gestureStateName(GestureState state);

// Bits of GestureRecognizer::allowedTouchTypes.
inline constexpr std::uint32_t touchTypeMask(TouchType type) { return 1u << unsigned(type); }
inline constexpr std::uint32_t kAllTouchTypes = 0x7;

// Every operation is optional. Not owned: the delegate must outlive the recogniser or be
// cleared first.
class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    // Asked when the recogniser wants to leave Possible; false makes it fail.
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) { return true; }
    // Asked when a touch lands on the recogniser's view; false keeps the touch from it for good.
    virtual bool gestureRecognizerShouldReceiveTouch(GestureRecognizer& recognizer, const Touch& touch) {
        return true;
    }
    // Whether the two may be recognised at the same time (asked of both delegates; one yes
    // is enough).
    virtual bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer& recognizer,
                                                                GestureRecognizer& other) {
        return false;
    }
    // Extra failure requirements decided at run time.
    virtual bool gestureRecognizerShouldRequireFailureOf(GestureRecognizer& recognizer,
                                                         GestureRecognizer& other) {
        return false;
    }
    virtual bool gestureRecognizerShouldBeRequiredToFailBy(GestureRecognizer& recognizer,
                                                           GestureRecognizer& other) {
        return false;
    }
};

class GestureRecognizer : public InterfaceObject, public std::enable_shared_from_this<GestureRecognizer> {
public:
    using Action = std::function<void(GestureRecognizer& recognizer)>;
    using ActionId = std::uint64_t;

    explicit GestureRecognizer(Action action = {});
    ~GestureRecognizer() override;
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    ActionId addAction(Action action);
    void removeAction(ActionId id);

    // While a transition waits for other recognisers to fail (see GestureArena.h) the state
    // already reads as the one asked for, so a subclass that checks its own state goes on as
    // if begun; the actions and the effects on others wait.
    GestureState state() const { return waiting_ != GestureState::Possible ? waiting_ : state_; }
    // Subclasses set their state from their handlers; owners may cancel a running gesture.
    // Transitions that make no sense (out of Failed, back to Possible) are ignored and logged.
    void setState(GestureState state);

    // A disabled recogniser receives no touches; disabling one that is running cancels it (or
    // fails it while it is still Possible).
    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool on);

    View* view() const { return view_; }

    GestureRecognizerDelegate* delegate() const { return delegate_; }
    void setDelegate(GestureRecognizerDelegate* delegate) { delegate_ = delegate; }

    // Whether the view's touches are cancelled once the gesture is recognised (default yes).
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool on) { cancelsTouchesInView_ = on; }
    // Whether the view gets touches only after this recogniser failed (default no).
    bool delaysTouchesBegan() const { return delaysTouchesBegan_; }
    void setDelaysTouchesBegan(bool on) { delaysTouchesBegan_ = on; }
    // Whether the end of a touch reaches the view only after this recogniser decided
    // (default yes).
    bool delaysTouchesEnded() const { return delaysTouchesEnded_; }
    void setDelaysTouchesEnded(bool on) { delaysTouchesEnded_ = on; }
    // Touch types the recogniser takes (bits of touchTypeMask; default all).
    std::uint32_t allowedTouchTypes() const { return allowedTouchTypes_; }
    void setAllowedTouchTypes(std::uint32_t mask) { allowedTouchTypes_ = mask; }

    // This recogniser leaves Possible only once `other` failed; when `other` is recognised,
    // this one fails. Not owning: a requirement whose recogniser is gone counts as failed.
    void requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other);
    std::vector<std::shared_ptr<GestureRecognizer>> failureRequirements() const;

    // Whether this recogniser, once recognised, makes `other` fail (and the converse). Both
    // default to yes; the delegates' simultaneity answer comes first.
    virtual bool canPreventGestureRecognizer(const GestureRecognizer& other) const { return true; }
    virtual bool canBePreventedByGestureRecognizer(const GestureRecognizer& other) const { return true; }

    // The touches this recogniser is following now (those that ended in the current call
    // included), sorted.
    int numberOfTouches() const { return int(touches_.size()); }
    const TouchSet& touches() const { return touches_; }
    bool hasTouch(const Touch* touch) const;
    Point locationOfTouch(int index, const View* view) const;
    // The centroid of the followed touches in `view` (null: the window); where they were last
    // when none is down any more.
    Point locationInView(const View* view) const;

    // Stops following `touch` for the rest of its sequence.
    void ignoreTouch(Touch* touch);

    // ---- For subclasses. The base handlers do nothing; overrides call them anyway.
    virtual void touchesBegan(const TouchSet& touches, const Event& event);
    virtual void touchesMoved(const TouchSet& touches, const Event& event);
    virtual void touchesEnded(const TouchSet& touches, const Event& event);
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);
    // Back to the start after the gesture (see above). Overrides call the base.
    virtual void reset();
    // Whether the recogniser stays undecided after its touches lifted because it waits for more
    // (a multi-tap). Others still Possible then fail when the last touch lifts.
    virtual bool waitsForMoreTouches() const { return false; }

    // The arena the recogniser takes part in now (null between sequences).
    GestureArena* arena() const { return arena_; }

    // A short name for logs ("tap", "pan" …).
    virtual std::string kindName() const { return "gesture"; }

protected:
    // Helpers for the built-in recognisers: the followed touches' centroid in the window's
    // space, a window-space vector in `view`'s space (null: the window's), and the timestamp
    // of the newest reading among the followed touches.
    Point centroidInWindow() const { return locationInView(nullptr); }
    Point convertVectorFromWindow(Point vector, const View* view) const;

private:
    friend class GestureArena;
    friend class View;

    void runActions();

    GestureState state_ = GestureState::Possible;
    GestureState waiting_ = GestureState::Possible;  // mirrors the arena's pending transition
    bool enabled_ = true;
    View* view_ = nullptr;  // back reference; the view owns this recogniser
    GestureRecognizerDelegate* delegate_ = nullptr;
    bool cancelsTouchesInView_ = true;
    bool delaysTouchesBegan_ = false;
    bool delaysTouchesEnded_ = true;
    std::uint32_t allowedTouchTypes_ = kAllTouchTypes;
    std::vector<std::weak_ptr<GestureRecognizer>> requirements_;
    struct Entry {
        ActionId id;
        Action action;
    };
    std::vector<Entry> actions_;
    ActionId nextActionId_ = 1;
    TouchSet touches_;
    Point lastScreenCentroid_;
    std::weak_ptr<Window> lastWindow_;
    GestureArena* arena_ = nullptr;  // the arena outlives its membership
};

}  // namespace qvx
