/*
 * Turns batches of contact readings into touch events and passes them to the gesture arena of the
 * running sequence. dispatch filters the readings, creates or updates the Touch that live_ keeps
 * under the source id, builds one event from the touches that are down, registers new touches with
 * the arena and then delivers. Touches that ended or were cancelled leave live_ after delivery, so
 * the event still carries them. A lifted touch is remembered in lastTap_, from which begin counts
 * repeated taps. cancelAll builds cancel records and sends them down the same path.
 */
#include "platform/ui/TouchDispatcher.h"

#include "platform/foundation/Log.h"
#include "platform/graphics/AffineTransform.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

namespace qvx {

TouchDispatcher& TouchDispatcher::main() {
    static TouchDispatcher dispatcher;
    return dispatcher;
}

TouchDispatcher::TouchDispatcher() = default;
TouchDispatcher::~TouchDispatcher() = default;

// The tap interval and distance keep their current settings. With lastTap_ invalid again, the next
// touch starts at a tap count of 1.
void TouchDispatcher::resetForTesting() {
    live_.clear();
    arena_.reset();
    lastTap_ = {};
    nextId_ = 1;
}

namespace {

bool finitePoint(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The front-most shown window containing the screen point, and the point in its space.
Window* windowAt(Point screen, Point& inWindow) {
    const auto& windows = Screen::main().windows();
    // The front-most window is last in the list, so the walk runs backwards and the first match
    // wins.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        Window* w = *it;
        if (!w || w->isHidden() || !w->isVisibleOnScreen()) continue;
        // The window's transform leads from its own space to the screen, so the inverse brings the
        // screen point into the space pointInside works in. inWindow is written only when a window
        // is found.
        const Point p = applyTransform(screen, w->transformToSuperview().inverted());
        if (w->pointInside(p, nullptr)) {
            inWindow = p;
            return w;
        }
    }
    return nullptr;
}

}  // namespace

std::shared_ptr<Touch> TouchDispatcher::begin(const TouchRecord& record, const Event& probe) {
    Point inWindow;
    Window* window = windowAt(record.location, inWindow);
    View* hit = window ? window->hitTest(inWindow, &probe) : nullptr;
    // Views moving in an animation that does not allow interaction take no touches: look
    // again as if they did not take any.
    std::vector<View*> muted;
    // Each round switches off one blocking view and repeats the hit test, which may then find a
    // view behind it. The guard bounds this to 16 rounds.
    for (int guard = 0; hit && guard < 16; ++guard) {
        View* blocked = nullptr;
        // The walk goes on up to the window and keeps the last match, the outermost blocking view.
        // Switching that one off takes its whole subtree out of View::hitTest at once.
        for (View* v = hit; v && v != window; v = v->superview())
            if (Animation::blocksInteraction(*v)) blocked = v;
        if (!blocked) break;
        blocked->setUserInteractionEnabled(false);
        muted.push_back(blocked);
        hit = window->hitTest(inWindow, &probe);
    }
    // View::hitTest passes through a view only while its interaction is on, so true puts back the
    // value these views had before the search.
    for (View* v : muted) v->setUserInteractionEnabled(true);
    std::shared_ptr<Window> sharedWindow;
    if (window) sharedWindow = std::static_pointer_cast<Window>(window->weak_from_this().lock());
    std::shared_ptr<View> sharedHit = hit ? hit->weak_from_this().lock() : nullptr;
    auto touch = Touch::make(nextId_++, record, sharedWindow, sharedHit);
    // Further taps: soon after, and near, the last touch that lifted.
    int count = 1;
    // With the default limits, a lift at 1.00 s at (100, 100) and a new touch at 1.30 s at (130,
    // 130) are 0.30 s and about 42.4 points apart, so the count goes up by one. At (140, 140) the
    // distance is about 56.6 and the count starts again at 1.
    if (lastTap_.valid && record.timestamp - lastTap_.time <= tapInterval_ &&
        std::hypot(record.location.x - lastTap_.location.x, record.location.y - lastTap_.location.y) <= tapDistance_)
        count = lastTap_.count + 1;
    touch->setTapCount(count);
    return touch;
}

void TouchDispatcher::dispatch(const std::vector<TouchRecord>& records) {
    if (arena_ && arena_->isFinished()) arena_.reset();

    // The record pointer refers into the caller's vector and is valid only during this dispatch.
    // The touch is empty for a new contact until begin has made it.
    struct Change {
        std::shared_ptr<Touch> touch;
        const TouchRecord* record;
        bool began;
    };
    std::vector<Change> changes;
    // Only accepted readings are noted here, so a reading dropped for its location does not shut
    // out a later good one of the same contact.
    std::vector<std::uint64_t> seen;
    for (const TouchRecord& r : records) {
        if (!finitePoint(r.location)) {
            logLine("input: dropped a touch reading at a location that is not finite");
            continue;
        }
        if (std::find(seen.begin(), seen.end(), r.sourceId) != seen.end()) {
            logLine("input: dropped a second reading of contact %llu in one event", (unsigned long long)r.sourceId);
            continue;
        }
        auto it = live_.find(r.sourceId);
        if (r.phase == TouchPhase::Began) {
            if (it != live_.end()) {
                logLine("input: dropped a begin of contact %llu, which is already down", (unsigned long long)r.sourceId);
                continue;
            }
        } else if (it == live_.end()) {
            debugLog("input: dropped a reading of contact %llu, which never began", (unsigned long long)r.sourceId);
            continue;
        }
        seen.push_back(r.sourceId);
        changes.push_back({r.phase == TouchPhase::Began ? nullptr : it->second, &r, r.phase == TouchPhase::Began});
    }
    if (changes.empty()) return;

    // New touches find their view with an event of the touches already down.
    std::vector<Event::Entry> probeEntries;
    // The probe is filled before the loop below adds new touches to live_, so contacts that begin
    // in this batch are not in it.
    for (auto& [id, t] : live_) probeEntries.push_back({t, {}, {}});
    const Event probe(changes.front().record->timestamp, probeEntries);
    for (Change& c : changes) {
        if (c.began) {
            c.touch = begin(*c.record, probe);
            live_[c.record->sourceId] = c.touch;
        } else {
            c.touch->update(*c.record);
        }
    }

    std::vector<Event::Entry> entries;
    // Touches that did not change are in the event too, with their current state as the single
    // coalesced sample. For a changed touch the history comes first and the current state last,
    // which keeps the samples oldest first.
    for (auto& [id, t] : live_) {
        Event::Entry e{t, {}, {}};
        for (const Change& c : changes) {
            if (c.touch != t) continue;
            for (const TouchSample& s : c.record->history) e.coalesced.push_back(t->atSample(s));
            e.coalesced.push_back(*t);
            for (const TouchSample& s : c.record->predicted) e.predicted.push_back(t->atSample(s));
        }
        if (e.coalesced.empty()) e.coalesced.push_back(*t);
        entries.push_back(std::move(e));
    }
    double stamp = 0;
    // The event carries the newest time among the changed touches.
    for (const Change& c : changes) stamp = std::max(stamp, c.touch->timestamp());
    auto event = std::make_shared<const Event>(stamp, std::move(entries));

    if (!arena_) arena_ = std::make_unique<GestureArena>();
    TouchSet changed;
    for (const Change& c : changes) {
        changed.push_back(c.touch.get());
        if (!c.began) continue;
        std::vector<std::shared_ptr<GestureRecognizer>> candidates;
        View* hit = c.touch->view();
        // Candidates are gathered from the hit view outwards, so a view's recognisers come before
        // those of its ancestors. Without a hit view the list stays empty, yet the touch is still
        // tracked until it ends.
        for (View* v = hit; v; v = v->superview()) {
            for (const auto& gr : v->gestureRecognizers()) {
                if (!gr->isEnabled()) continue;
                if (!(gr->allowedTouchTypes() & touchTypeMask(c.touch->type()))) continue;
                if (gr->delegate() && !gr->delegate()->gestureRecognizerShouldReceiveTouch(*gr, *c.touch)) continue;
                candidates.push_back(gr);
            }
        }
        // A view that takes one touch at a time sees only the first.
        bool toView = hit != nullptr;
        if (hit && !hit->isMultipleTouchEnabled())
            for (auto& [id, t] : live_)
                if (t != c.touch && t->view() == hit) toView = false;
        arena_->addTouch(c.touch, candidates, toView);
    }
    changed = makeTouchSet(changed);
    // The arena may call out to anything; keep it alive even if a handler resets us.
    GestureArena* arena = arena_.get();
    arena->deliver(event, changed);

    // Runs after delivery because the event needs the finished touches. If several lift in one
    // batch, the last one in the list becomes the base for the next tap count, and a cancelled
    // touch breaks the tap chain.
    for (const Change& c : changes) {
        const TouchPhase p = c.touch->phase();
        if (p != TouchPhase::Ended && p != TouchPhase::Cancelled) continue;
        live_.erase(c.record->sourceId);
        if (p == TouchPhase::Ended)
            lastTap_ = {true, c.touch->screenLocation(), c.touch->timestamp(), c.touch->tapCount()};
        else
            lastTap_.valid = false;
    }
    if (arena_ && arena_->isFinished()) arena_.reset();
}

// The records are collected first because dispatch erases from live_ while it works. Each one
// repeats the touch's last known location and source id, so it matches a contact that is down.
void TouchDispatcher::cancelAll(double timestamp) {
    std::vector<TouchRecord> records;
    for (auto& [id, t] : live_) {
        TouchRecord r;
        r.sourceId = id;
        r.phase = TouchPhase::Cancelled;
        r.type = t->type();
        r.location = t->screenLocation();
        r.timestamp = timestamp;
        r.force = t->force();
        r.majorRadius = t->majorRadius();
        records.push_back(r);
    }
    if (!records.empty()) dispatch(records);
}

}  // namespace qvx
