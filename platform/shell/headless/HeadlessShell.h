#pragma once
// The virtual screen without a window, for tests and tools. It puts the main run loop on the
// virtual clock (when it is not already), sets the screen's device profile, and ends every
// frame the loop steps with a compositor pass, so advancing the clock behaves like a running
// app: timers, animations and display links run, views redraw, the screen bitmap follows.
//
//   HeadlessShell shell(ScreenProfile::tablet());
//   auto window = View::make<Window>(Screen::main().bounds());
//   window->makeKeyAndVisible();
//   shell.advance(0.5);                 // half a second of frames
//   ImageRef screen = shell.renderScreen();

#include "platform/graphics/Image.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/ScreenProfile.h"

#include <cstdint>
#include <memory>

namespace qvx {

class Screen;

class HeadlessShell {
public:
    explicit HeadlessShell(ScreenProfile profile = ScreenProfile::fromEnvironment());
    ~HeadlessShell();
    HeadlessShell(const HeadlessShell&) = delete;
    HeadlessShell& operator=(const HeadlessShell&) = delete;

    Screen& screen();
    Compositor& compositor() { return *compositor_; }

    // Moves the virtual clock, running everything that falls due and a frame every frame
    // interval, each followed by a compositor pass.
    void advance(double seconds);
    // One frame at the current time: the frame callbacks, then a compositor pass.
    void stepFrame();
    // Runs posted tasks and what is due, without moving the clock.
    void runUntilIdle();
    // A compositor pass now, then the whole screen as an image (pixels of the profile).
    ImageRef renderScreen();

    std::uint64_t framesShown() const { return *frames_; }

private:
    std::shared_ptr<Compositor> compositor_;
    std::shared_ptr<std::uint64_t> frames_;
    struct Hook;
    std::unique_ptr<Hook> hook_;
};

}  // namespace qvx
