#pragma once
// --through-screen: the stroke file replayed as touches through the screen's own input path on
// the headless shell, instead of straight into the tool:
//
//   touch records -> dispatcher and gesture arena -> drawing recogniser (on an overlay view)
//   -> stroke filter -> router -> canvas main view -> active tool; the canvas's display link
//   composites one render rule a frame on the virtual clock.
//
// Each sample becomes one touch record at the sample's own time (the first a touch-down, the
// last also the lift), stylus samples stylus touches and finger samples finger touches; a tap
// is a touch-down and a lift 50 ms later. The canvas is unzoomed, so page points are screen
// points. The router stands in for the overlay controller: it forwards the stroke filter's
// samples to the canvas in the canvas's calling order, does around each sample what the overlay
// controller does (the hard pencil's cross shading, shade score and smudge value; a stylus on
// the eraser brings in the pressure eraser) and answers the filter's questions about the active
// tool. Time 0 of the samples' clock is the instant the display frames start stepping, so the
// frames fall on whole multiples of the frame interval of that clock, where the engine-level
// replay places its frames; a sample time before the time reached is taken as that time.
//
// The recogniser decides what the screen makes of each touch, so a recorded stroke does not
// reach the tool sample for sample: the touch-down sample never joins a stroke, a finger's
// stroke starts at its first move once it has moved clearly (its third move event only counts),
// and a short touch that stays put is a tap.

#include "ReplayDriver.h"
#include "ReplayFile.h"

#include <memory>
#include <string>
#include <vector>

namespace qvx {
class Drawing;
}

namespace qvx::replay {

class ScreenReplay {
public:
    // `drawing` is not owned and must outlive the replay; `device` is "tablet" or "phone".
    ScreenReplay(Drawing& drawing, const std::string& device, int framesPerSecond);
    ~ScreenReplay();
    ScreenReplay(const ScreenReplay&) = delete;
    ScreenReplay& operator=(const ScreenReplay&) = delete;

    RunResult run(const ReplayFile& file);
    const std::vector<std::string>& notes() const;
    // Display frames the canvas composited a rule in (diagnostics).
    std::uint64_t compositedFrames() const;

private:
    struct Screen;
    std::unique_ptr<Screen> screen_;
};

}  // namespace qvx::replay
