/*
 * Runs posted tasks, timers, delayed performs and frame callbacks against either the steady clock
 * or a virtual clock that advanceBy() moves. All share one RunLoopState behind a mutex; handles
 * hold it weakly and so may outlive the loop. Scheduling calls add an entry and then call
 * notifyWork(). The driving calls drain posted tasks, take the next due event under the lock and
 * run it with the lock released, so callbacks may call back into the loop. Timers and performs
 * share one schedule ordered by deadline, while frames keep their own next time.
 */
#include "platform/foundation/RunLoop.h"

#include "platform/foundation/Log.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qvx {

namespace {

// Deadlines this close to the target time count as due, so that ten advances of 0.1 s reach
// a timer set for 1 s although the sums differ in the last bit.
constexpr double kTimeEpsilon = 1e-9;
// A repeating timer of interval 0 would stay due at the same instant, and the loop in
// takeNextDue() that skips missed fires would never end.
constexpr double kMinRepeatInterval = 0.001;
// Passes over posted tasks before the loop gives up on tasks that keep re-posting themselves.
constexpr int kMaxPostedPasses = 100000;

// Catches whatever a callback throws, so one failing callback does not stop the others in the same
// batch or unwind the loop.
void runGuarded(const char* what, const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        logLine("run loop: %s threw: %s", what, e.what());
    } catch (...) {
        logLine("run loop: %s threw an unknown exception", what);
    }
}

}  // namespace

namespace detail {

using ScheduleKey = std::pair<double, std::uint64_t>;  // deadline, order of scheduling

struct ScheduledItem {
    std::uint64_t timerId = 0;      // non-zero: a timer's next fire
    const void* target = nullptr;   // a delayed perform's target
    std::function<void()> perform;  // a delayed perform's task
};

// The callback is shared so that a fire in progress keeps it alive after the entry is erased. The
// key is that of the pending fire in the schedule, so removal needs no search.
struct TimerEntry {
    std::shared_ptr<std::function<void()>> callback;
    double base = 0;       // deadline of fire number 0
    double interval = 0;
    std::uint64_t fires = 0;
    bool repeats = false;
    ScheduleKey key;
};

struct FrameEntry {
    std::function<void(double)> callback;
    std::atomic<bool> active{true};
};

struct RunLoopState {
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::uint64_t nextSeq = 1;
    std::uint64_t nextId = 1;

    std::deque<std::function<void()>> posted;
    std::map<ScheduleKey, ScheduledItem> schedule;
    std::unordered_map<std::uint64_t, TimerEntry> timers;
    std::map<std::uint64_t, std::shared_ptr<FrameEntry>> frames;  // ordered by registration
    std::optional<double> nextFrame;
    double frameBase = 0;
    std::uint64_t framesStepped = 0;
    double frameInterval = 1.0 / 60.0;
    bool externalFrames = false;

    bool virtualClock = false;
    double virtualNow = 0;
    std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
    bool stopRequested = false;
    std::function<void()> wakeUpHandler;
    // Atomic because isLoopThread() reads it without the mutex. It starts as the constructing
    // thread and then follows whichever thread last drove the loop.
    std::atomic<std::thread::id> loopThread{std::this_thread::get_id()};

    // Seconds since origin on the real clock. The mutex must be held, as for the other methods
    // whose names end in Locked.
    double nowLocked() const {
        if (virtualClock) return virtualNow;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count();
    }

    // The sequence number keeps keys unique and makes entries with equal deadlines run in the
    // order they were scheduled.
    ScheduleKey nextKey(double deadline) { return {deadline, nextSeq++}; }

    bool framesStepInternally() const { return !externalFrames && !frames.empty(); }

    // Call this after any change to the frame callbacks or to who drives them. A cadence already
    // running is left alone, so adding a second callback does not shift the next frame; with no
    // callbacks or with external driving, the next frame is cleared.
    void restartFramesLocked() {
        if (framesStepInternally()) {
            if (!nextFrame) {
                frameBase = nowLocked();
                framesStepped = 1;
                nextFrame = frameBase + frameInterval;
            }
        } else {
            nextFrame.reset();
        }
    }

    void scheduleTimerFireLocked(std::uint64_t id, TimerEntry& timer) {
        // Deadlines are multiplied out from the base instead of added up, so rounding errors do
        // not accumulate: base 10 and interval 0.5 give 10.5 for fire 1 and 11.0 for fire 2.
        timer.key = nextKey(timer.base + static_cast<double>(timer.fires) * timer.interval);
        schedule.emplace(timer.key, ScheduledItem{id, nullptr, {}});
    }

    void removeTimerLocked(std::uint64_t id) {
        auto it = timers.find(id);
        if (it == timers.end()) return;
        // The pending fire goes together with its timer, which keeps each timer entry in the
        // schedule matched by one in timers.
        schedule.erase(it->second.key);
        timers.erase(it);
    }

    std::function<void()> wakeUpHandlerCopy() {
        std::lock_guard lock(mutex);
        return wakeUpHandler;
    }

    // Call without the mutex held: copying the handler locks it, and the handler itself runs
    // unlocked on the calling thread so that it may use the loop.
    void notifyWork() {
        wake.notify_all();
        if (auto handler = wakeUpHandlerCopy()) handler();
    }
};

}  // namespace detail

using detail::RunLoopState;

// ---- handles

TimerHandle::TimerHandle(std::weak_ptr<RunLoopState> state, std::uint64_t id)
    : state_(std::move(state)), id_(id) {}
TimerHandle::TimerHandle(TimerHandle&& other) noexcept
    : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}
TimerHandle& TimerHandle::operator=(TimerHandle&& other) noexcept {
    if (this != &other) {
        invalidate();
        state_ = std::move(other.state_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}
TimerHandle::~TimerHandle() { invalidate(); }

// Safe to repeat, since the id is zero afterwards. A callback may invalidate its own timer: the
// fire in progress holds its own reference to the function.
void TimerHandle::invalidate() {
    if (id_ != 0) {
        if (auto state = state_.lock()) {
            std::shared_ptr<std::function<void()>> callback;  // released outside the lock
            std::lock_guard lock(state->mutex);
            auto it = state->timers.find(id_);
            if (it != state->timers.end()) callback = it->second.callback;
            state->removeTimerLocked(id_);
        }
    }
    state_.reset();
    id_ = 0;
}

bool TimerHandle::isValid() const {
    if (id_ == 0) return false;
    auto state = state_.lock();
    if (!state) return false;
    std::lock_guard lock(state->mutex);
    // A one-shot timer is erased before its callback runs, so its handle is already invalid inside
    // that callback.
    return state->timers.count(id_) != 0;
}

FrameToken::FrameToken(std::weak_ptr<RunLoopState> state, std::uint64_t id)
    : state_(std::move(state)), id_(id) {}
FrameToken::FrameToken(FrameToken&& other) noexcept
    : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}
FrameToken& FrameToken::operator=(FrameToken&& other) noexcept {
    if (this != &other) {
        reset();
        state_ = std::move(other.state_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}
FrameToken::~FrameToken() { reset(); }

void FrameToken::reset() {
    if (id_ != 0) {
        if (auto state = state_.lock()) {
            std::shared_ptr<detail::FrameEntry> entry;  // released outside the lock
            std::lock_guard lock(state->mutex);
            auto it = state->frames.find(id_);
            if (it != state->frames.end()) {
                // fireFrame() may hold this entry in its snapshot; the flag makes it skip the
                // callback.
                it->second->active = false;
                entry = std::move(it->second);
                state->frames.erase(it);
                // Removing the last callback stops the internal frame cadence.
                state->restartFramesLocked();
            }
        }
    }
    state_.reset();
    id_ = 0;
}

bool FrameToken::isActive() const {
    if (id_ == 0) return false;
    auto state = state_.lock();
    if (!state) return false;
    std::lock_guard lock(state->mutex);
    return state->frames.count(id_) != 0;
}

// ---- the loop

RunLoop& RunLoop::main() {
    static RunLoop loop;
    return loop;
}

// Brings the shared loop to an empty state on the virtual clock at `start`, driven by the calling
// thread. The id counters run on, so a handle from an earlier test cannot match a timer or frame
// callback made later.
void RunLoop::resetMainForTesting(double start) {
    RunLoop& loop = main();
    auto& s = *loop.state_;
    // Move everything out under the lock and destroy it after: destructors of captured
    // objects may call back into the loop.
    std::deque<std::function<void()>> posted;
    std::map<detail::ScheduleKey, detail::ScheduledItem> schedule;
    std::unordered_map<std::uint64_t, detail::TimerEntry> timers;
    std::map<std::uint64_t, std::shared_ptr<detail::FrameEntry>> frames;
    std::function<void()> handler;
    {
        std::lock_guard lock(s.mutex);
        posted.swap(s.posted);
        schedule.swap(s.schedule);
        timers.swap(s.timers);
        frames.swap(s.frames);
        handler.swap(s.wakeUpHandler);
        // A frame being fired may still hold these entries, so clearing the flag keeps them from
        // being called.
        for (auto& [id, f] : frames) f->active = false;
        s.nextFrame.reset();
        s.frameInterval = 1.0 / 60.0;
        s.externalFrames = false;
        s.virtualClock = true;
        s.virtualNow = start;
        s.stopRequested = false;
        s.loopThread = std::this_thread::get_id();
    }
}

RunLoop::RunLoop() : state_(std::make_shared<RunLoopState>()) {}
RunLoop::~RunLoop() = default;

double RunLoop::now() const {
    std::lock_guard lock(state_->mutex);
    return state_->nowLocked();
}

void RunLoop::post(std::function<void()> task) {
    if (!task) return;
    {
        std::lock_guard lock(state_->mutex);
        state_->posted.push_back(std::move(task));
    }
    // The lock is released first because notifyWork() takes it again.
    state_->notifyWork();
}

TimerHandle RunLoop::scheduleTimer(double interval, bool repeats, std::function<void()> callback) {
    if (!callback) return {};
    // Written as a negated comparison because NaN fails every comparison; infinity is treated as 0
    // too.
    if (!(interval >= 0) || !std::isfinite(interval)) interval = 0;  // NaN and negatives: at once
    if (repeats && interval < kMinRepeatInterval) interval = kMinRepeatInterval;
    std::uint64_t id;
    {
        std::lock_guard lock(state_->mutex);
        auto& s = *state_;
        id = s.nextId++;
        detail::TimerEntry timer;
        timer.callback = std::make_shared<std::function<void()>>(std::move(callback));
        timer.base = s.nowLocked();
        timer.interval = interval;
        // Fire number 1 falls one interval after the base, so a 2 s timer set at time 5 is first
        // due at 7.
        timer.fires = 1;
        timer.repeats = repeats;
        auto& stored = s.timers.emplace(id, std::move(timer)).first->second;
        s.scheduleTimerFireLocked(id, stored);
    }
    state_->notifyWork();
    return TimerHandle(state_, id);
}

void RunLoop::performAfter(double delay, const void* target, std::function<void()> task) {
    if (!task) return;
    if (!(delay >= 0) || !std::isfinite(delay)) delay = 0;
    {
        std::lock_guard lock(state_->mutex);
        auto& s = *state_;
        // Timer id 0 marks the entry as a delayed perform, since real ids start at 1.
        s.schedule.emplace(s.nextKey(s.nowLocked() + delay),
                           detail::ScheduledItem{0, target, std::move(task)});
    }
    state_->notifyWork();
}

// Only performs still in the schedule are affected; one already taken out to run goes ahead. A
// null target matches the performs scheduled with a null target.
void RunLoop::cancelPerforms(const void* target) {
    std::vector<std::function<void()>> cancelled;  // destroyed outside the lock
    std::lock_guard lock(state_->mutex);
    auto& schedule = state_->schedule;
    for (auto it = schedule.begin(); it != schedule.end();) {
        if (it->second.timerId == 0 && it->second.target == target) {
            cancelled.push_back(std::move(it->second.perform));
            it = schedule.erase(it);
        } else {
            ++it;
        }
    }
}

std::size_t RunLoop::pendingPerforms(const void* target) const {
    std::lock_guard lock(state_->mutex);
    std::size_t n = 0;
    for (const auto& [key, item] : state_->schedule)
        if (item.timerId == 0 && item.target == target) ++n;
    return n;
}

FrameToken RunLoop::addFrameCallback(std::function<void(double)> callback) {
    if (!callback) return {};
    std::uint64_t id;
    {
        std::lock_guard lock(state_->mutex);
        auto entry = std::make_shared<detail::FrameEntry>();
        entry->callback = std::move(callback);
        id = state_->nextId++;
        state_->frames.emplace(id, std::move(entry));
        state_->restartFramesLocked();
    }
    state_->notifyWork();
    return FrameToken(state_, id);
}

bool RunLoop::hasFrameCallbacks() const {
    std::lock_guard lock(state_->mutex);
    return !state_->frames.empty();
}

void RunLoop::setFrameInterval(double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds)) return;
    std::lock_guard lock(state_->mutex);
    state_->frameInterval = seconds;
    // Clearing the next frame makes the restart take a fresh base, so the first frame at the new
    // interval comes one full interval from now.
    state_->nextFrame.reset();
    state_->restartFramesLocked();
}

double RunLoop::frameInterval() const {
    std::lock_guard lock(state_->mutex);
    return state_->frameInterval;
}

void RunLoop::setFramesDrivenExternally(bool external) {
    std::lock_guard lock(state_->mutex);
    state_->externalFrames = external;
    state_->restartFramesLocked();
}

// Calls the frame callbacks in order of registration, from a snapshot taken under the lock. A
// callback added during this frame is first called in the next one.
void RunLoop::fireFrame(double timestamp) {
    std::vector<std::shared_ptr<detail::FrameEntry>> entries;
    {
        std::lock_guard lock(state_->mutex);
        entries.reserve(state_->frames.size());
        for (const auto& [id, entry] : state_->frames) entries.push_back(entry);
    }
    for (const auto& entry : entries) {
        if (!entry->active) continue;  // removed by an earlier callback of this frame
        runGuarded("frame callback", [&] { entry->callback(timestamp); });
    }
}

// Switches to a virtual clock reading `start`. If the clock reads 12 and start is 0, the shift is
// -12 and a deadline of 12.5 becomes 0.5.
void RunLoop::useVirtualClock(double start) {
    std::lock_guard lock(state_->mutex);
    auto& s = *state_;
    // Keep pending deadlines at the same distance from now on the new clock.
    const double shift = start - s.nowLocked();
    s.virtualClock = true;
    s.virtualNow = start;
    if (shift != 0) {
        std::map<detail::ScheduleKey, detail::ScheduledItem> moved;
        for (auto& [key, item] : s.schedule) {
            // Keeping the sequence number preserves the order of entries with equal deadlines.
            detail::ScheduleKey k{key.first + shift, key.second};
            if (item.timerId != 0) {
                auto& t = s.timers.at(item.timerId);
                // Both must move with the entry: later fires are computed from the base, and
                // invalidation finds the pending fire by its key.
                t.base += shift;
                t.key = k;
            }
            moved.emplace(k, std::move(item));
        }
        s.schedule.swap(moved);
        if (s.nextFrame) {
            // Later frame times are computed from the base, so it moves along with the next one.
            s.frameBase += shift;
            *s.nextFrame += shift;
        }
    }
}

void RunLoop::useRealClock() {
    std::lock_guard lock(state_->mutex);
    auto& s = *state_;
    if (!s.virtualClock) return;
    s.virtualClock = false;
    // Continue from the virtual time, so that deadlines already set stay where they were.
    s.origin = std::chrono::steady_clock::now() -
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                   std::chrono::duration<double>(s.virtualNow));
}

bool RunLoop::usesVirtualClock() const {
    std::lock_guard lock(state_->mutex);
    return state_->virtualClock;
}

bool RunLoop::isLoopThread() const { return state_->loopThread.load() == std::this_thread::get_id(); }

void RunLoop::setWakeUpHandler(std::function<void()> handler) {
    std::lock_guard lock(state_->mutex);
    state_->wakeUpHandler = std::move(handler);
}

// The time at which the loop next has work: now when tasks are posted, otherwise the earlier of
// the first scheduled entry and the next frame, or nothing when idle.
std::optional<double> RunLoop::nextDeadline() const {
    std::lock_guard lock(state_->mutex);
    const auto& s = *state_;
    if (!s.posted.empty()) return s.nowLocked();
    std::optional<double> next;
    if (!s.schedule.empty()) next = s.schedule.begin()->first.first;
    if (s.nextFrame && (!next || *s.nextFrame < *next)) next = s.nextFrame;
    return next;
}

namespace {

// Runs posted tasks in passes until none are left; answers false when they kept re-posting.
bool drainPosted(RunLoopState& s) {
    for (int pass = 0; pass < kMaxPostedPasses; ++pass) {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(s.mutex);
            if (s.posted.empty()) return true;
            // Taking the whole queue lets tasks run unlocked, and whatever they post falls into
            // the next pass.
            batch.swap(s.posted);
        }
        for (auto& task : batch) runGuarded("posted task", task);
    }
    logLine("run loop: posted tasks keep posting more; leaving them for the next pass");
    return false;
}

// One timed event due at or before `limit`, taken out of the schedule under the lock.
struct DueEvent {
    enum class Kind { None, Timer, Perform, Frame } kind = Kind::None;
    double time = 0;
    std::shared_ptr<std::function<void()>> timerCallback;
    std::function<void()> perform;
};

// Picks the earliest event due by `limit` and moves or shares what it needs into the result, so
// the caller can run it unlocked. The schedule is updated before the callback runs, so the
// callback already sees the timer's next state and can cancel it.
DueEvent takeNextDue(RunLoopState& s, double limit, bool advanceVirtualClock) {
    DueEvent ev;
    std::lock_guard lock(s.mutex);
    const bool haveItem = !s.schedule.empty() &&
                          s.schedule.begin()->first.first <= limit + kTimeEpsilon;
    const bool haveFrame = s.nextFrame && *s.nextFrame <= limit + kTimeEpsilon;
    // At equal times timers and performs run before the frame, so a frame shows what they set.
    if (haveItem && (!haveFrame || s.schedule.begin()->first.first <= *s.nextFrame)) {
        auto node = s.schedule.extract(s.schedule.begin());
        ev.time = node.key().first;
        auto& item = node.mapped();
        if (item.timerId != 0) {
            auto it = s.timers.find(item.timerId);
            if (it == s.timers.end()) return ev;  // cannot happen: invalidation erases the fire
            ev.kind = DueEvent::Kind::Timer;
            ev.timerCallback = it->second.callback;
            if (it->second.repeats) {
                auto& t = it->second;
                ++t.fires;
                // With base 0, interval 0.5 and fire 1 just taken at time 2.2, the count goes from
                // 2 to 5 and the next fire is due at 2.5. The virtual clock skips nothing, so each
                // fire is delivered.
                if (!s.virtualClock) {
                    // Skip the fires a busy loop missed instead of firing them in a burst.
                    const double now = s.nowLocked();
                    while (t.base + static_cast<double>(t.fires) * t.interval <= now) ++t.fires;
                }
                // The new fire gets a fresh sequence number, so it runs after entries already
                // waiting at the same deadline.
                s.scheduleTimerFireLocked(item.timerId, t);
            } else {
                // The event shares the callback by now, so erasing the entry does not destroy it
                // under the lock.
                s.timers.erase(it);
            }
        } else {
            ev.kind = DueEvent::Kind::Perform;
            ev.perform = std::move(item.perform);
        }
    } else if (haveFrame) {
        ev.kind = DueEvent::Kind::Frame;
        ev.time = *s.nextFrame;
        ++s.framesStepped;
        // A late frame is delivered once and the missed ones are dropped: with base 0, interval
        // 0.1 and the frame of 0.1 taken at 0.35, the count moves from 2 to 4 and the next frame
        // is at 0.4.
        if (!s.virtualClock) {
            const double now = s.nowLocked();
            while (s.frameBase + static_cast<double>(s.framesStepped) * s.frameInterval <= now)
                ++s.framesStepped;
        }
        s.nextFrame = s.frameBase + static_cast<double>(s.framesStepped) * s.frameInterval;
    }
    // Callbacks see the event's own time as now. An event accepted through the epsilon may lie
    // just past the limit, so its time is capped there, and the clock never steps back.
    if (ev.kind != DueEvent::Kind::None && advanceVirtualClock && s.virtualClock)
        s.virtualNow = std::max(s.virtualNow, std::min(ev.time, limit));
    return ev;
}

}  // namespace

// Runs one due event; answers false when nothing was due.
static bool runOneDue(RunLoop& loop, RunLoopState& s, double limit, bool advanceClock) {
    DueEvent ev = takeNextDue(s, limit, advanceClock);
    switch (ev.kind) {
    case DueEvent::Kind::None: return false;
    case DueEvent::Kind::Timer: runGuarded("timer", *ev.timerCallback); break;
    case DueEvent::Kind::Perform: runGuarded("delayed perform", ev.perform); break;
    // Frame callbacks receive the scheduled time, not the moment they actually run; fireFrame()
    // guards each one separately.
    case DueEvent::Kind::Frame: loop.fireFrame(ev.time); break;
    }
    return true;
}

void RunLoop::runDue() {
    auto& s = *state_;
    s.loopThread = std::this_thread::get_id();
    drainPosted(s);
    // Only what is due now; what callbacks schedule for now runs too, but bounded, so a
    // zero-delay perform that reschedules itself cannot hold the loop.
    const double limit = now();
    // Posted tasks are drained after every event, so what a callback posts runs before the next
    // timer or frame. The clock is not moved here.
    for (int i = 0; i < kMaxPostedPasses && runOneDue(*this, s, limit, false); ++i) drainPosted(s);
}

void RunLoop::runUntilIdle() { runDue(); }

// Steps the virtual clock from event to event up to the target, so a callback at 0.3 within a 1 s
// advance reads 0.3 and can schedule more work inside the same advance. On the real clock it
// becomes runFor().
void RunLoop::advanceBy(double seconds) {
    auto& s = *state_;
    if (!usesVirtualClock()) {
        runFor(seconds);
        return;
    }
    if (!(seconds >= 0) || !std::isfinite(seconds)) seconds = 0;
    s.loopThread = std::this_thread::get_id();
    double target;
    {
        std::lock_guard lock(s.mutex);
        target = s.virtualNow + seconds;
    }
    drainPosted(s);
    while (runOneDue(*this, s, target, true)) drainPosted(s);
    {
        std::lock_guard lock(s.mutex);
        // The clock ends on the target even when no event fell there; max() keeps any later time
        // that a nested advance has already reached.
        s.virtualNow = std::max(s.virtualNow, target);
    }
    drainPosted(s);
}

namespace {

std::chrono::steady_clock::duration toDuration(double seconds) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds));
}

}  // namespace

// Drives the loop on the real clock until `end`; answers true when it was stopped (or the
// loop was switched to the virtual clock) before then.
static bool driveRealTime(RunLoop& loop, RunLoopState& s,
                          std::chrono::steady_clock::time_point end) {
    for (;;) {
        // Runs without the lock, since runDue() and the callbacks take it themselves.
        loop.runDue();
        std::unique_lock lock(s.mutex);
        if (s.stopRequested) {
            // Clearing the request makes one stop() end one drive. A stop() made beforehand stays
            // set and ends the next drive after its first round of due work.
            s.stopRequested = false;
            return true;
        }
        if (s.virtualClock) return true;
        // These checks and the wait share one hold of the lock, so work added after them cannot
        // slip in unnoticed: its notification finds the loop already waiting.
        if (!s.posted.empty()) continue;
        if (std::chrono::steady_clock::now() >= end) return false;
        auto wakeAt = end;
        std::optional<double> next;
        if (!s.schedule.empty()) next = s.schedule.begin()->first.first;
        if (s.nextFrame && (!next || *s.nextFrame < *next)) next = s.nextFrame;
        // Deadlines are seconds since origin, so they are added to it to get a time to wake at.
        if (next) wakeAt = std::min(wakeAt, s.origin + toDuration(*next));
        // Any wake, even a spurious one, just starts another round that checks everything again.
        s.wake.wait_until(lock, wakeAt);
    }
}

void RunLoop::runFor(double seconds) {
    if (usesVirtualClock()) {
        advanceBy(seconds);
        return;
    }
    // Zero seconds still runs one round of what is due before the end time is checked.
    if (!(seconds >= 0) || !std::isfinite(seconds)) seconds = 0;
    state_->loopThread = std::this_thread::get_id();
    driveRealTime(*this, *state_, std::chrono::steady_clock::now() + toDuration(seconds));
}

void RunLoop::run() {
    if (usesVirtualClock()) {
        logLine("run loop: run() on the virtual clock does nothing; use advanceBy()");
        return;
    }
    state_->loopThread = std::this_thread::get_id();
    // The hour only bounds one wait: reaching it answers false and starts another, while a stop or
    // a switch to the virtual clock answers true and ends run().
    while (!driveRealTime(*this, *state_, std::chrono::steady_clock::now() + std::chrono::hours(1))) {
    }
}

void RunLoop::stop() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopRequested = true;
    }
    // Wakes a loop that is waiting, so the request is noticed at once and not at the next
    // deadline.
    state_->notifyWork();
}

}  // namespace qvx
