#pragma once
// Scripted touches for tests and tools: plain records fed to the touch dispatcher at the main
// run loop's current (usually virtual) time, the way the GTK shell feeds what its input
// mapping makes of real events.
//
//   TouchScript touches;
//   touches.down(1, {100, 100});
//   shell.advance(0.05);
//   touches.move(1, {140, 100});
//   touches.up(1);

#include "platform/ui/TouchRecord.h"

#include <cstdint>
#include <map>
#include <vector>

namespace qvx {

class TouchScript {
public:
    TouchScript() = default;

    // The reading used for new contacts (type, force, radius …); its location, phase and id are
    // set by each call.
    TouchRecord& defaults() { return defaults_; }

    void down(std::uint64_t id, Point location, TouchType type = TouchType::Direct);
    void move(std::uint64_t id, Point location);
    void up(std::uint64_t id);
    void cancel(std::uint64_t id);
    // Several contacts changing in one event: the ones not yet down begin, the others move.
    void moveTogether(const std::vector<std::pair<std::uint64_t, Point>>& contacts);
    void upTogether(const std::vector<std::uint64_t>& ids);
    // Any records, sent as one event; a timestamp of 0 becomes now.
    void send(std::vector<TouchRecord> records);

    // Where a contact was last put (the origin when unknown).
    Point location(std::uint64_t id) const;

private:
    TouchRecord record(std::uint64_t id, TouchPhase phase, Point location) const;

    TouchRecord defaults_;
    std::map<std::uint64_t, TouchRecord> down_;
};

}  // namespace qvx
