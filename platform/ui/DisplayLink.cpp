#include "platform/ui/DisplayLink.h"

namespace qvx {

DisplayLink::DisplayLink(Callback callback) : callback_(std::move(callback)) {}

void DisplayLink::add() {
    if (invalidated_ || token_.isActive() || !callback_) return;
    // The token is owned by this link and removes the callback when the link goes, so the
    // callback never sees a dead link.
    token_ = RunLoop::main().addFrameCallback([this](double timestamp) {
        if (paused_ || invalidated_) return;
        timestamp_ = timestamp;
        callback_(*this);
    });
}

void DisplayLink::invalidate() {
    invalidated_ = true;
    token_.reset();
}

}  // namespace qvx
