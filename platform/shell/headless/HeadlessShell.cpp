/*
 * Drives the main run loop, the screen and a compositor by hand. The constructor registers a frame
 * callback that posts a compositor pass and a count, and the stepping methods make the loop fire
 * it. That task holds the compositor and the counter weakly, so one still queued after the shell
 * is gone does nothing.
 */
#include "platform/shell/headless/HeadlessShell.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Screen.h"

namespace qvx {

struct HeadlessShell::Hook {
    FrameToken frames;
};

HeadlessShell::HeadlessShell(ScreenProfile profile)
    : frames_(std::make_shared<std::uint64_t>(0)), hook_(std::make_unique<Hook>()) {
    RunLoop& loop = RunLoop::main();
    // A clock that is already virtual is left as it is; otherwise the current time is handed over
    // as the starting point.
    if (!loop.usesVirtualClock()) loop.useVirtualClock(loop.now());
    loop.setFramesDrivenExternally(false);
    Screen::main().setProfile(std::move(profile));
    compositor_ = std::make_shared<Compositor>(Screen::main());
    std::weak_ptr<Compositor> weak = compositor_;
    std::weak_ptr<std::uint64_t> count = frames_;
    // The compositor pass is posted, so it runs after every frame callback of the frame (display
    // links draw first, then the screen shows what they drew).
    hook_->frames = loop.addFrameCallback([weak, count](double) {
        RunLoop::main().post([weak, count] {
            if (auto c = weak.lock()) c->update();
            if (auto n = count.lock()) ++*n;
        });
    });
}

HeadlessShell::~HeadlessShell() = default;

Screen& HeadlessShell::screen() { return Screen::main(); }

void HeadlessShell::advance(double seconds) { RunLoop::main().advanceBy(seconds); }

void HeadlessShell::stepFrame() {
    // Firing the frame only posts the compositor pass, so the loop has to run until idle before
    // the screen is up to date.
    RunLoop::main().fireFrame(RunLoop::main().now());
    RunLoop::main().runUntilIdle();
}

void HeadlessShell::runUntilIdle() { RunLoop::main().runUntilIdle(); }

ImageRef HeadlessShell::renderScreen() {
    compositor_->update();
    return compositor_->snapshot();
}

}  // namespace qvx
