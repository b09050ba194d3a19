#pragma once
// Replays a parsed stroke file through a drawing exactly as the canvas drives a tool:
//
//   stroke: archiveRadius, archiveRotation; for a stylus setRadius(50); HandleQVXPoint;
//           setDrawing, setTouchType; strokeStart. Per later sample HandleQVXPoint, stroke.
//           At the end (the last sample is also the touch's end) HandleQVXPoint, strokeEnd,
//           one frame at once, restoreArchivedRadius, restoreArchivedRotation.
//   frames: at the chosen rate of the samples' own clock, each takes at most one render rule
//           (getNextRenderStructure) and composites it; the first frame after the end without
//           a rule to composite sends strokeFinalize. The frames fall on whole multiples of the
//           frame interval of the samples' clock (frame k at k / rate seconds), whichever sample
//           comes first, so the --through-screen replay, whose display frames lie on the same
//           grid, times the tool alike. At a time on a frame a frame runs before the sample.
//   tap:    HandleQVXPoint, getTapRadius, handleTap, one frame, the drawing's tapEnd.
//
// Samples are turned into input samples the way the recogniser and the stroke filter do
// (force scaling, contact radius, the finger's fat and skinny scores), and each stroke sample
// gets what the overlay controller does around it (overlayBeforeSample, overlayAfterSample). Tools are picked as the
// tool tray picks them: an eraser goes over the pencil on the tool stack, a pencil replaces
// the pencil, a stylus on the eraser brings in the pressure eraser. A "dial" or "tool_radius"
// is set as the focus circle sets them by hand (for an eraser: the smart override, and the
// preview call that switches smudging). The tools' time and random draws follow the replay (a
// fixed seed and the samples' clock), so a replay repeats pixel for pixel.

#include "ReplayFile.h"

#include "engine/model/QVXPoint.h"

#include <memory>
#include <string>
#include <vector>

namespace qvx {
class Drawing;
class RunningAverage;
class base_pencil;
}  // namespace qvx

namespace qvx::replay {

// Registers every tool this build has with the drawing's tool factory.
void registerReplayTools();

// What the overlay controller does around each stroke sample (after the stroke's start) it
// hands to the canvas; both replays call these, so they treat the tools alike.
//   before: a stylus sample on the drawing's hard pencil sets its cross shading with other
//           strokes from "INTERSTROKE_SHADING"; a stylus never shades as a fat finger (the
//           hard pencil's shade score and smudge value go to 0).
//   after:  a finger sample on the hard pencil sets its cross shading from "INTERSTROKE_SHADING"
//           and, unless it is a restroke sample, its smudge value from the sample's fat score.
void overlayBeforeSample(Drawing& drawing, const QVXPoint& sample);
void overlayAfterSample(Drawing& drawing, const QVXPoint& sample);

// Slack for a time to count as on a display frame (as the run loop takes it).
inline constexpr double kFrameTimeSlack = 1e-9;

struct RunResult {
    bool ok = true;
    std::string error;  // one line naming the action, set when !ok
};

class ReplayDriver {
public:
    // `drawing` is not owned and must outlive the driver.
    ReplayDriver(Drawing& drawing, int framesPerSecond);
    ~ReplayDriver();

    RunResult run(const ReplayFile& file);
    // Lines worth telling the caller that are not failures (a tap ignored, ...).
    const std::vector<std::string>& notes() const { return notes_; }
    // Frames run so far (diagnostics, benchmarks).
    std::uint64_t frames() const { return frames_; }

private:
    struct FingerScores;

    RunResult stroke(const StrokeAction& a, const std::string& path);
    RunResult tap(const TapAction& a, const std::string& path);
    std::shared_ptr<base_pencil> toolNamed(const std::string& name);
    void select(const std::shared_ptr<base_pencil>& tool);
    QVXPoint toSample(const Sample& s, bool first);
    // One display frame; true when it composited a rule with work.
    bool frame();
    double frameTime(std::uint64_t k) const { return double(k) * frameInterval_; }
    // Moves the replay's time to `t` (never backwards: a time before what was reached is taken
    // as that) and answers it; with `runFrames` the frames due on the way run, else they are
    // passed over (nothing is being drawn).
    double advanceTo(double t, bool runFrames);

    Drawing& drawing_;
    double frameInterval_;
    std::uint64_t nextFrame_ = 1;  // index of the next display frame (at frameTime(k))
    double reached_ = 0;           // the latest time on the samples' clock reached so far
    double now_ = 0;               // the time on the samples' clock of what is being replayed
    bool readyToFinalize_ = false;
    QVXPoint lastPoint_;
    std::shared_ptr<base_pencil> active_;
    std::unique_ptr<FingerScores> scores_;
    std::vector<std::string> notes_;
    std::uint64_t frames_ = 0;
    // The recogniser's memory across samples of one touch.
    double lastGoodForce_ = 0;
    double lastGoodRadius_ = 0;
    Point lastLocation_;
    bool haveLastLocation_ = false;
    double lastTime_ = 0;
    std::unique_ptr<RunningAverage> velocity_;  // mean distance between successive samples
};

}  // namespace qvx::replay
