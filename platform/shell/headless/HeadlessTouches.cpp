/*
 * Turns short calls into touch records, remembers the last record of each contact still down, and
 * dispatches the records of one call as a single event.
 */
#include "platform/shell/headless/HeadlessTouches.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/TouchDispatcher.h"

namespace qvx {

TouchRecord TouchScript::record(std::uint64_t id, TouchPhase phase, Point location) const {
    // A contact that is down carries its last reading forward, type and force included; an unknown
    // id starts from the defaults.
    auto it = down_.find(id);
    TouchRecord r = it != down_.end() ? it->second : defaults_;
    r.sourceId = id;
    r.phase = phase;
    r.location = location;
    r.timestamp = RunLoop::main().now();
    r.history.clear();
    r.predicted.clear();
    return r;
}

void TouchScript::send(std::vector<TouchRecord> records) {
    for (TouchRecord& r : records) {
        if (r.timestamp == 0) r.timestamp = RunLoop::main().now();
        // The map is updated before dispatching, so a handler that asks for location() already
        // sees this event's positions.
        if (r.phase == TouchPhase::Ended || r.phase == TouchPhase::Cancelled) down_.erase(r.sourceId);
        else down_[r.sourceId] = r;
    }
    TouchDispatcher::main().dispatch(records);
}

void TouchScript::down(std::uint64_t id, Point location, TouchType type) {
    TouchRecord r = record(id, TouchPhase::Began, location);
    r.type = type;
    send({r});
}

void TouchScript::move(std::uint64_t id, Point location) { send({record(id, TouchPhase::Moved, location)}); }

// The location is read before send() erases the contact; an id that is not down ends at the
// origin.
void TouchScript::up(std::uint64_t id) { send({record(id, TouchPhase::Ended, this->location(id))}); }

void TouchScript::cancel(std::uint64_t id) { send({record(id, TouchPhase::Cancelled, this->location(id))}); }

void TouchScript::moveTogether(const std::vector<std::pair<std::uint64_t, Point>>& contacts) {
    std::vector<TouchRecord> records;
    // Only send() changes the map, so phases follow the state before the call: with 1 down,
    // contacts 1 and 2 become Moved and Began.
    for (auto& [id, p] : contacts)
        records.push_back(record(id, down_.count(id) ? TouchPhase::Moved : TouchPhase::Began, p));
    send(records);
}

void TouchScript::upTogether(const std::vector<std::uint64_t>& ids) {
    std::vector<TouchRecord> records;
    for (auto id : ids) records.push_back(record(id, TouchPhase::Ended, location(id)));
    send(records);
}

Point TouchScript::location(std::uint64_t id) const {
    auto it = down_.find(id);
    return it == down_.end() ? Point{} : it->second.location;
}

}  // namespace qvx
