#pragma once
// The main run loop: main-queue tasks, timers, delayed performs and per-frame callbacks.
//
// Two clocks. The real clock follows std::chrono::steady_clock and is driven by run()/runFor()
// or by a host loop (GLib) through nextDeadline()/runDue() and the wake-up handler. The
// virtual clock only moves when a test calls advanceBy(), which runs every task, timer, delayed
// perform and frame that falls due, in time order, so a 120 s timer costs no time at all.
//
// post() may be called from any thread; everything else is meant for the loop's own thread
// (it is locked anyway, so a background thread may schedule a timer or a perform).
// Callbacks always run with no internal lock held, so they may schedule, cancel or post.
// Tasks falling due at the same time run in the order they were scheduled.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace qvx {

namespace detail {
struct RunLoopState;
}

// A scheduled timer. Destroying the handle (or invalidate()) stops the timer for good.
class TimerHandle {
public:
    TimerHandle() = default;
    TimerHandle(TimerHandle&& other) noexcept;
    TimerHandle& operator=(TimerHandle&& other) noexcept;
    TimerHandle(const TimerHandle&) = delete;
    TimerHandle& operator=(const TimerHandle&) = delete;
    ~TimerHandle();

    void invalidate();
    // True while the timer may still fire (a one-shot timer turns false once it has fired).
    bool isValid() const;
    explicit operator bool() const { return isValid(); }

private:
    friend class RunLoop;
    TimerHandle(std::weak_ptr<detail::RunLoopState> state, std::uint64_t id);
    std::weak_ptr<detail::RunLoopState> state_;
    std::uint64_t id_ = 0;
};

// A registered frame callback. Destroying the token removes the callback.
class FrameToken {
public:
    FrameToken() = default;
    FrameToken(FrameToken&& other) noexcept;
    FrameToken& operator=(FrameToken&& other) noexcept;
    FrameToken(const FrameToken&) = delete;
    FrameToken& operator=(const FrameToken&) = delete;
    ~FrameToken();

    void reset();
    bool isActive() const;
    explicit operator bool() const { return isActive(); }

private:
    friend class RunLoop;
    FrameToken(std::weak_ptr<detail::RunLoopState> state, std::uint64_t id);
    std::weak_ptr<detail::RunLoopState> state_;
    std::uint64_t id_ = 0;
};

class RunLoop {
public:
    // The loop of the main thread. It starts on the real clock.
    static RunLoop& main();
    // Empties the main loop (tasks, timers, performs, frames, hooks) and puts it on the
    // virtual clock at `start`; the calling thread becomes its thread. For tests.
    static void resetMainForTesting(double start = 0);

    RunLoop();
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // Seconds on the loop's clock (real: steady time since the loop was made).
    double now() const;

    // Runs `task` on the loop, after the tasks posted before it. Thread-safe.
    void post(std::function<void()> task);

    // Fires after `interval` seconds, then every `interval` seconds when `repeats`
    // (repeating intervals below 1 ms are raised to 1 ms). A repeating timer that falls
    // behind on the real clock skips the fires it missed.
    [[nodiscard]] TimerHandle scheduleTimer(double interval, bool repeats,
                                            std::function<void()> callback);

    // Runs `task` once after `delay` seconds unless cancelPerforms(target) comes first.
    // `target` only identifies the perform; it is never dereferenced.
    void performAfter(double delay, const void* target, std::function<void()> task);
    void cancelPerforms(const void* target);
    std::size_t pendingPerforms(const void* target) const;

    // Per-frame callbacks, called with the frame's timestamp on the loop's clock.
    [[nodiscard]] FrameToken addFrameCallback(std::function<void(double timestamp)> callback);
    bool hasFrameCallbacks() const;
    // Seconds between frames the loop steps itself (virtual clock, run()); default 1/60.
    void setFrameInterval(double seconds);
    double frameInterval() const;
    // When a host (the GTK frame clock) calls fireFrame() itself, the loop stops stepping
    // frames on its own and nextDeadline() leaves frames out.
    void setFramesDrivenExternally(bool external);
    void fireFrame(double timestamp);

    // Clocks.
    void useVirtualClock(double start = 0);
    void useRealClock();
    bool usesVirtualClock() const;
    // Virtual clock: moves time forward by `seconds`, running everything that falls due on
    // the way in time order. On the real clock it behaves like runFor().
    void advanceBy(double seconds);
    // Runs posted tasks (and anything they post) and whatever is already due, without
    // moving the clock.
    void runUntilIdle();

    // Real clock: runs the loop for `seconds`, or until stop().
    void runFor(double seconds);
    void run();
    void stop();

    // Host loop hooks: when the next timer, perform or frame falls due (now() if posted tasks
    // wait; nullopt if nothing is scheduled), and one pass over what is due now.
    std::optional<double> nextDeadline() const;
    void runDue();
    // Called from any thread when work is posted or scheduled, so a sleeping host loop can
    // wake up and ask nextDeadline() again. Must be cheap and thread-safe.
    void setWakeUpHandler(std::function<void()> handler);

    // Whether the calling thread is the loop's thread (the one that made or reset it, or
    // the one now running it).
    bool isLoopThread() const;

private:
    std::shared_ptr<detail::RunLoopState> state_;
};

}  // namespace qvx
