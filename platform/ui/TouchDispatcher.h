#pragma once
// Where touch input enters the view layer. A shell (GTK or headless) hands over the records of
// one moment of input; the dispatcher keeps a Touch per contact, finds the view each new touch
// lands on (the front-most visible window's hitTest), counts taps, and passes the event to the
// touch sequence's arena (GestureArena.h), which shares it between recognisers and the view.
//
// Records that make no sense (a move of a contact that never began, a second begin of a contact
// that is down, a location that is not finite) are dropped with a log line, never trusted.
// Main thread only.

#include "platform/ui/GestureArena.h"
#include "platform/ui/Touch.h"
#include "platform/ui/TouchRecord.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace qvx {

class TouchDispatcher {
public:
    static TouchDispatcher& main();

    TouchDispatcher();
    ~TouchDispatcher();
    TouchDispatcher(const TouchDispatcher&) = delete;
    TouchDispatcher& operator=(const TouchDispatcher&) = delete;

    // One event: the records of the contacts that changed at this moment.
    void dispatch(const std::vector<TouchRecord>& records);
    // Cancels every touch that is down (the window lost the input, the shell is closing).
    void cancelAll(double timestamp);

    std::size_t touchesDown() const { return live_.size(); }
    // The arena of the running sequence, or null.
    GestureArena* arena() const { return arena_.get(); }

    // A touch counts as a further tap when it lands within this time after the last touch
    // lifted and within this distance of where it lifted.
    void setMultiTapInterval(double seconds) { tapInterval_ = seconds; }
    void setMultiTapDistance(double points) { tapDistance_ = points; }

    // Drops every touch and the arena without delivering anything (tests).
    void resetForTesting();

private:
    std::shared_ptr<Touch> begin(const TouchRecord& record, const Event& probe);

    std::map<std::uint64_t, std::shared_ptr<Touch>> live_;  // by source id
    std::unique_ptr<GestureArena> arena_;
    std::uint64_t nextId_ = 1;
    double tapInterval_ = 0.35;
    double tapDistance_ = 45;
    struct LastTap {
        bool valid = false;
        Point location;
        double time = 0;
        int count = 0;
    } lastTap_;
};

}  // namespace qvx
