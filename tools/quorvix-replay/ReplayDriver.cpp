/*
 * Plays a parsed list of strokes, taps, undos and redos into a Drawing, with time taken from the
 * samples instead of the machine. For a stroke, the driver picks the tool, then for each sample
 * moves the clock forward, runs the display frames that fall due, fills in the derived input
 * values and hands the result to the tool. Frames pull render rules out of the active tool and
 * composite them, so input and drawing interleave on one time line. The end of a stroke raises a
 * flag that the frame step clears once the tool has nothing left to draw, and the stroke returns
 * only after that or with an error. The clock, the frame index and the touch-size range carry over
 * from one action to the next, so the order of actions matters.
 */
#include "ReplayDriver.h"

#include "engine/model/Drawing.h"
#include "engine/services/GeometryHelpers.h"
#include "engine/services/RunningAverage.h"
#include "engine/services/UtilClass.h"
#include "engine/tools/RenderStructure.h"
#include "engine/tools/base_pencil.h"
#include "engine/tools/hard_legacy_pencil.h"
#include "engine/tools/hard_pencil.h"
#include "engine/tools/pencil_eraser.h"
#include "engine/tools/point_pencil.h"
#include "engine/tools/pressure_eraser.h"
#include "engine/tools/sketch_pencil.h"
#include "platform/graphics/RectMath.h"

#include <algorithm>
#include <cmath>

namespace qvx::replay {

namespace {

constexpr double kStylusStartRadius = 50.0;
constexpr double kStylusContactRadius = 2.0;
constexpr std::int64_t kFinger = base_pencil::kTouchTypeFinger;
constexpr std::int64_t kStylus = base_pencil::kTouchTypeStylus;
// After a stroke's end its rules drain one a frame; a stroke cannot queue more than this.
constexpr std::uint64_t kMaxDrainFrames = 10000000;
// Every replay draws the same random numbers, so a replay repeats pixel for pixel.
constexpr std::uint32_t kReplaySeed = 5;

}  // namespace

void overlayBeforeSample(Drawing& drawing, const QVXPoint& sample) {
    if (sample.touchType != kStylus) return;
    const std::shared_ptr<base_pencil> active = drawing.active_tool();
    if (active && active == drawing.hardpencil())
        if (auto* hp = dynamic_cast<hard_pencil*>(active.get())) hp->setShadeBetweenStrokes(UtilClass::shadeBetweenStrokes());
    // This reset does not depend on which tool is active: a stylus sample drawn with another tool
    // also clears the two values on the hard pencil.
    if (const ToolRef& hp = drawing.hardpencil()) {
        hp->setShadeScore(0.0);
        hp->setSmudgeValue(0.0);
    }
}

void overlayAfterSample(Drawing& drawing, const QVXPoint& sample) {
    if (sample.touchType == kStylus) return;
    const std::shared_ptr<base_pencil> active = drawing.active_tool();
    if (!active || active != drawing.hardpencil()) return;
    if (auto* hp = dynamic_cast<hard_pencil*>(active.get())) hp->setShadeBetweenStrokes(UtilClass::shadeBetweenStrokes());
    // A restroke sample leaves the smudge value as an earlier sample set it.
    if (!sample.restroke) active->setSmudgeValue(sample.fatScore);
}

void registerReplayTools() {
    registerHardPencilTool();
    registerLegacyHardPencilTool();
    registerSketchPencilTool();
    registerPointPencilTool();
    registerEraserTools();
}

// The stroke filter's finger scores: how broad this touch is against the range of contact
// radii seen so far (a fat finger shades, a skinny one draws lines).
struct ReplayDriver::FingerScores {
    // Zero in the touch range means no size is known yet. The touch range lasts as long as the
    // driver, while the stroke range starts again with each finger stroke.
    double minTouch = 0, maxTouch = 0;
    double minStroke = 0, maxStroke = 0;
    double lastPathRadius = 0;

    // The spread must exceed 15 before sizes tell anything: radii from 20 to 30 do not count, 20
    // to 40 do.
    bool usable() const { return std::abs(maxTouch - minTouch) > 15.0; }
    double fat(const QVXPoint& p) const {
        // The reference radius lies midway between the smallest touch and the mean of the two
        // maxima. With a minimum of 20, a stroke maximum of 40 and an overall maximum of 60 it is
        // (20 + 50) / 2 = 35, so a last radius of 35 enters the curve as 1.
        const double A = (minTouch + (maxStroke + maxTouch) / 2) / 2;
        double raw = (A == 0 || !usable()) ? 0.0 : logisticCurve(lastPathRadius / A, 1.0, 0.9, 10.0);
        // Pressing harder makes a touch count as less fat: 0.8 at force 0.25 becomes 0.6.
        if (p.supportsForce && UtilClass::pressureActive()) raw *= 1 - p.force;
        return raw;
    }
    void score(QVXPoint& p) const {
        p.fatScore = fat(p);
        // Without a usable range both scores are 0; a plain 1 - fat would report a fully skinny
        // finger.
        p.skinnyScore = usable() ? 1 - p.fatScore : 0;
    }
    void start(QVXPoint& p) {
        const double r = p.pathMajorRadius;
        lastPathRadius = r;
        // A stylus must not widen the finger range, so it leaves here before the range is touched
        // and its scores stay unset.
        if (p.touchType == kStylus) return;
        if (minTouch == 0) minTouch = r;
        if (maxTouch == 0) maxTouch = r;
        minStroke = maxStroke = r;
        score(p);
    }
    void move(QVXPoint& p) {
        if (p.touchType == kStylus) return;
        // Scoring comes before the update, so a sample is judged by the radius and range of those
        // before it. With radii 20, 40 and 60, the third sample is scored from 40, and its 60
        // first counts for the next one.
        score(p);
        const double r = p.pathMajorRadius;
        maxTouch = std::max(maxTouch, r);
        maxStroke = std::max(maxStroke, r);
        minTouch = std::min(minTouch, r);
        minStroke = std::min(minStroke, r);
        lastPathRadius = r;
    }
};

ReplayDriver::ReplayDriver(Drawing& drawing, int framesPerSecond)
    : drawing_(drawing),
      frameInterval_(1.0 / framesPerSecond),
      scores_(std::make_unique<FingerScores>()),
      velocity_(std::make_unique<RunningAverage>(50)) {
    active_ = drawing_.active_tool();
    // The stroke filter starts from the touch-size range an earlier session stored.
    scores_->minTouch = UtilClass::getDefaultFloat(settings::kMinTouchRadius);
    scores_->maxTouch = UtilClass::getDefaultFloat(settings::kMaxTouchRadius);
    // The pencil's time-dependent behaviour follows the samples' clock, not the machine's.
    if (auto* pencil = dynamic_cast<hard_pencil*>(drawing_.hardpencil().get())) {
        pencil->setRandomSeed(kReplaySeed);
        // The closure holds this driver's address, which is why the destructor has to take it off
        // the pencil again.
        pencil->setClock([this] { return now_; });
    }
}

ReplayDriver::~ReplayDriver() {
    if (auto* pencil = dynamic_cast<hard_pencil*>(drawing_.hardpencil().get())) pencil->setClock(nullptr);
}

// Actions run in file order and the first failure ends the replay, with the effects of earlier
// actions left in the drawing. Running out of undo or redo steps is merely noted: an undo of 3
// with one step available records "after 1" and the replay goes on.
RunResult ReplayDriver::run(const ReplayFile& file) {
    for (std::size_t i = 0; i < file.actions.size(); ++i) {
        const std::string path = "actions[" + std::to_string(i) + "]";
        const Action& a = file.actions[i];
        RunResult r;
        if (const auto* s = std::get_if<StrokeAction>(&a)) {
            r = stroke(*s, path + ".stroke");
        } else if (const auto* t = std::get_if<TapAction>(&a)) {
            r = tap(*t, path + ".tap");
        } else if (const auto* u = std::get_if<UndoAction>(&a)) {
            for (long k = 0; k < u->count; ++k) {
                if (!drawing_.undo()) {
                    notes_.push_back(path + ".undo: nothing more to undo after " + std::to_string(k));
                    break;
                }
            }
        } else if (const auto* d = std::get_if<RedoAction>(&a)) {
            for (long k = 0; k < d->count; ++k) {
                if (!drawing_.redoAvailable()) {
                    notes_.push_back(path + ".redo: nothing more to redo after " + std::to_string(k));
                    break;
                }
                drawing_.redo();
            }
        }
        if (!r.ok) return r;
    }
    return {};
}

// A null result covers both an unknown name and an empty slot; stroke() turns it into an error.
std::shared_ptr<base_pencil> ReplayDriver::toolNamed(const std::string& name) {
    if (name == "hard_pencil") return drawing_.hardpencil();
    if (name == "sketch_pencil") return drawing_.sketchpencil();
    if (name == "point_pencil") return drawing_.pointpencil();
    if (name == "eraser") return drawing_.eraser();
    if (name == "pressure_eraser") {
        if (drawing_.pressure_eraser()) return drawing_.pressure_eraser();
        // On a pressure-sensing device the eraser slot holds the pressure eraser itself.
        if (std::dynamic_pointer_cast<pressure_eraser>(drawing_.eraser())) return drawing_.eraser();
    }
    return nullptr;
}

void ReplayDriver::select(const std::shared_ptr<base_pencil>& tool) {
    std::shared_ptr<base_pencil> active = drawing_.active_tool();
    // A tool that is already active is left untouched, so an eraser used twice in a row keeps its
    // override, smudging and canvas scale from the stroke before.
    if (active == tool) return;
    if (tool->isEraser()) {
        // One eraser takes another's place; over a pencil it goes on the stack.
        if (active && active->isEraser()) drawing_.popTool();
        else if (active) active->sleep();
        drawing_.pushTool(tool);
        if (auto* e = dynamic_cast<pencil_eraser*>(tool.get())) {
            e->setSmartOverride(false);
            e->setSmudging(false);
            e->setCanvasScale(drawing_.getScaleFactor(drawing_.outputFrameSize()));
        }
    } else {
        // Back from an eraser to the pencil below it, then the pencil asked for.
        while (active && active->isEraser()) {
            if (auto* e = dynamic_cast<pencil_eraser*>(active.get())) e->cancelSmartOverride();
            drawing_.popTool();
            active = drawing_.active_tool();
        }
        if (active != tool) {
            if (active) active->sleep();
            if (active) drawing_.swapActiveTool(tool);
            else drawing_.pushTool(tool);
        }
    }
    // Catches the case where the stack steps above did not leave the requested tool active.
    if (drawing_.active_tool() != tool) drawing_.setActiveTool(tool);
}

// Relies on values remembered from the previous call, so samples must come in order, with `first`
// set at the start of a touch. active_ must already be set, because the hard pencil flag and the
// force scale depend on it.
QVXPoint ReplayDriver::toSample(const Sample& s, bool first) {
    QVXPoint p;
    p.location = {s.x, s.y};
    if (first) {
        haveLastLocation_ = false;
        lastTime_ = s.t;
        lastGoodForce_ = 0;  // an earlier touch's readings are not this one's
    }
    if (first) velocity_->reset();
    // The velocity is an average of distances between samples and is not divided by time. The
    // first sample of a touch has no predecessor and adds nothing.
    if (haveLastLocation_) p.velocity = velocity_->addValueWithValue_(pointDistance(lastLocation_, p.location));
    lastLocation_ = p.location;
    haveLastLocation_ = true;
    p.timedelta = s.t - lastTime_;
    lastTime_ = s.t;
    p.wantAveraging = true;
    // As the canvas prepares a sample: flagged when the tool taking it is the drawing's hard pencil.
    p.hardPencil = active_ && active_ == drawing_.hardpencil();

    const bool pencil = active_ && !active_->isEraser();
    const double scale = pencil ? UtilClass::getDefaultFloat(settings::kPressureScalingNew) : 1.0;
    // A zero reading is taken as a gap and repeats the last non-zero force of this touch: 0.4, 0,
    // 0.6 is read as 0.4, 0.4, 0.6.
    double raw = s.force;
    if (raw == 0) raw = lastGoodForce_;
    else lastGoodForce_ = raw;
    // A force of 0.5 with a maximum of 2 gives 0.25 unscaled; a pencil then multiplies it by the
    // stored scale, an eraser by 1.
    p.forceUnscaled = s.max_force > 0 ? raw / s.max_force : 0.0;
    p.force = scale * p.forceUnscaled;

    if (s.type == TouchKind::Stylus) {
        p.touchType = kStylus;
        p.supportsForce = true;
        p.azimuthAngle = s.azimuth;
        p.azimuthVector = {std::cos(s.azimuth), std::sin(s.azimuth)};
        p.altitudeAngle = s.altitude;
        p.pathMajorRadius = kStylusContactRadius;
    } else {
        p.touchType = kFinger;
        double r = s.radius;
        // Unlike the force, the remembered radius survives from touch to touch. It stays 0 until
        // some finger sample has given a real one.
        if (r == 0) r = lastGoodRadius_;
        else lastGoodRadius_ = r;
        p.pathMajorRadius = r;
        p.supportsForce = UtilClass::pressureSensitive();
    }
    // A pressure-capable touch with no force at all is drawn at full force instead of vanishing.
    if (p.supportsForce && p.force == 0) p.force = 1.0;
    return p;
}

bool ReplayDriver::frame() {
    ++frames_;
    std::shared_ptr<base_pencil> tool = drawing_.active_tool();
    std::unique_ptr<RenderStructure> rule = tool ? tool->getNextRenderStructure() : nullptr;
    // A rule with an empty update area has been taken from the tool but counts as no work, so it
    // does not hold back the finalize below.
    const Rect total = rule ? rule->TotalUpdateRec() : Rect::null();
    if (rule && !rectIsEmpty(total)) {
        // An eraser left with queued batches while a pencil draws drops them.
        if (const ToolRef& eraser = drawing_.eraser(); eraser && eraser->needsStrokePurge() && !tool->isEraser())
            eraser->cancelStrokes();
        LayerManager* layers = drawing_.layer_manager();
        drawing_.updateDisplayContext(rule.get(), drawing_.transform(), layers ? layers->getContextForLayer(0) : nullptr,
                                      drawing_.getScratchContext());
        return true;
    }
    if (readyToFinalize_) {
        // Cleared before the call so that a stroke is finalized once; stroke() also watches this
        // flag to know that draining is over.
        readyToFinalize_ = false;
        if (tool) tool->strokeFinalize(lastPoint_);
    }
    return false;
}

double ReplayDriver::advanceTo(double t, bool runFrames) {
    // Draining can carry the clock past the next action's first sample, and that sample is then
    // taken at the time already reached.
    t = std::max(t, reached_);
    // As the run loop steps its frames: every frame at or (within the slack) just after t.
    while (frameTime(nextFrame_) <= t + kFrameTimeSlack) {
        if (runFrames) {
            // A frame accepted through the slack may lie a hair after t; the minimum keeps the
            // clock from overshooting the sample.
            now_ = std::min(frameTime(nextFrame_), t);
            frame();
        }
        // The index moves on for skipped frames too, so they are not made up later.
        ++nextFrame_;
    }
    reached_ = now_ = t;
    return t;
}

// Needs at least one sample, in time order, as the parser guarantees.
RunResult ReplayDriver::stroke(const StrokeAction& a, const std::string& path) {
    std::shared_ptr<base_pencil> tool = toolNamed(a.tool);
    if (!tool) return {false, path + ".tool: \"" + a.tool + "\" is not available in this build or on this device"};
    // A stylus on the eraser brings in the pressure eraser, as the overlay does.
    if (tool == drawing_.eraser() && a.samples.front().type == TouchKind::Stylus && drawing_.pressure_eraser()) {
        auto* from = dynamic_cast<pencil_eraser*>(tool.get());
        auto* to = dynamic_cast<pencil_eraser*>(drawing_.pressure_eraser().get());
        tool = drawing_.pressure_eraser();
        select(tool);
        // Has to follow select(), which may give the pressure eraser a scale of its own.
        if (from && to) to->setCanvasScale(from->canvasScale());
    }
    select(tool);
    active_ = drawing_.active_tool();
    if (!active_) return {false, path + ".tool: \"" + a.tool + "\" could not be made active"};

    // The focus circle's hand settings come before the stroke.
    if (a.tool_radius) active_->setRadius(*a.tool_radius);
    if (a.dial) active_->setRotation(*a.dial);
    if (auto* e = dynamic_cast<pencil_eraser*>(active_.get())) {
        if (a.tool_radius || a.dial) {
            e->setSmartOverride(true);
            e->getAlpha(true, false);  // the focus circle draws the dial
        }
    }

    const std::vector<Sample>& samples = a.samples;
    // Nothing draws before the stroke starts: the frames up to its first sample pass by.
    advanceTo(samples.front().t, false);
    QVXPoint s = toSample(samples.front(), true);
    scores_->start(s);
    // Archived after the hand settings but before the stylus radius, which is meant for this
    // stroke alone.
    active_->archiveRadius();
    active_->archiveRotation();
    if (s.touchType == kStylus) active_->setRadius(kStylusStartRadius);
    active_->HandleQVXPoint(s);
    active_->setDrawing(&drawing_);
    active_->setTouchType(s.touchType);
    active_->strokeStart(s);
    readyToFinalize_ = false;

    for (std::size_t i = 1; i < samples.size(); ++i) {
        // Frames due by this sample's time run first and so see the tool as the previous sample
        // left it.
        advanceTo(samples[i].t, true);
        QVXPoint p = toSample(samples[i], false);
        scores_->move(p);
        overlayBeforeSample(drawing_, p);
        active_->HandleQVXPoint(p);
        active_->stroke(p);
        overlayAfterSample(drawing_, p);
    }

    // The touch ends where it last was.
    QVXPoint end = samples.size() > 1 ? toSample(samples.back(), false) : s;
    if (samples.size() > 1) scores_->move(end);
    active_->HandleQVXPoint(end);
    active_->strokeEnd(end);
    // Must be set before frame(), which may finalize at once and passes this point on.
    lastPoint_ = end;
    readyToFinalize_ = true;
    // This extra frame is off the grid: it runs at the last sample's time and leaves the frame
    // index alone.
    frame();
    active_->restoreArchivedRadius();
    active_->restoreArchivedRotation();
    // The rules drain a frame interval at a time, as the screen's run loop is stepped.
    for (std::uint64_t k = 0; readyToFinalize_ && k < kMaxDrainFrames; ++k) advanceTo(reached_ + frameInterval_, true);
    if (readyToFinalize_) return {false, path + ": the stroke's rules never drained"};
    return {};
}

RunResult ReplayDriver::tap(const TapAction& a, const std::string& path) {
    std::shared_ptr<base_pencil> tool = drawing_.active_tool();
    if (!tool || !tool->isEraser()) {
        notes_.push_back(path + ": ignored, a tap erases only while an eraser is the active tool");
        return {};
    }
    // toSample() reads this to see that an eraser takes the touch, which keeps the pencil's force
    // scale out.
    active_ = tool;
    advanceTo(a.sample.t, false);
    QVXPoint s = toSample(a.sample, true);
    scores_->start(s);
    tool->HandleQVXPoint(s);
    const double r = tool->getTapRadius(s);
    tool->handleTap(s, r);
    frame();
    drawing_.tapEnd(&s);
    return {};
}

}  // namespace qvx::replay
