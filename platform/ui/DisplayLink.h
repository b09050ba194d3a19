#pragma once
// A callback once per frame on the main run loop, with the frame's timestamp, until it is
// invalidated or destroyed. Paused links stay registered and skip their calls.

#include "platform/foundation/RunLoop.h"

#include <functional>

namespace qvx {

class DisplayLink {
public:
    using Callback = std::function<void(DisplayLink& link)>;

    // Not running until add() is called.
    explicit DisplayLink(Callback callback);
    ~DisplayLink() = default;
    DisplayLink(const DisplayLink&) = delete;
    DisplayLink& operator=(const DisplayLink&) = delete;

    // Starts the calls on RunLoop::main() (a second add does nothing).
    void add();
    // Stops for good; the callback is never called again (it may call this itself).
    void invalidate();
    bool isRunning() const { return token_.isActive(); }
    bool isPaused() const { return paused_; }
    void setPaused(bool paused) { paused_ = paused; }

    // The timestamp of the frame being called and the interval to the next one.
    double timestamp() const { return timestamp_; }
    double duration() const { return RunLoop::main().frameInterval(); }
    double targetTimestamp() const { return timestamp_ + duration(); }

private:
    Callback callback_;
    FrameToken token_;
    bool paused_ = false;
    bool invalidated_ = false;
    double timestamp_ = 0;
};

}  // namespace qvx
