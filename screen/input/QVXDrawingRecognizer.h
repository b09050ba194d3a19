#pragma once
// The drawing recogniser: a gesture recogniser on the overlay view that follows the first touch
// of every touch sequence and turns it into input samples for its drawing delegate (the stroke
// filter in normal use).
//
// Per touch it decides between a stroke, a tap and nothing:
//  - a stylus starts a stroke at its first move;
//  - a finger is held back: its first move samples are buffered until it has made two counted
//    moves (the buffer spanning more than 1 point), then the stroke starts with the first
//    buffered sample and the rest of the buffer follows as stroke samples;
//  - a touch that ends within 30 points of where it began, less than 0.5 s later, without
//    having started a stroke, is a tap;
//  - a second finger on the screen before a stroke started fails the recogniser, so the
//    two-finger recognisers get the touches.
//
// Whether a stroke runs is kept in the recogniser's own `state` field (0 idle, 1 started,
// 2 stroking, 3 ended), not read back from the platform state: while the platform holds the
// begin back (the recogniser waits for another to fail) the stroke still flows. A stroke the
// platform takes away after it started (another recogniser won) is ended with the last sample,
// so every started stroke gets exactly one end unless the owner suspends or cancels it.
//
// Main thread only. Made with std::make_shared; the view that holds it owns it.

#include "engine/model/QVXPoint.h"
#include "engine/services/RunningAverage.h"
#include "platform/ui/GestureRecognizer.h"
#include "screen/input/ContextDelegate.h"
#include "screen/input/DrawingDelegate.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace qvx {

class HockeyPuck;
class View;

// Samples are plain records: buffers hold them by value (a byte copy of the whole record).
static_assert(std::is_trivially_copyable_v<QVXPoint>);

class QVXDrawingRecognizer : public GestureRecognizer {
public:
    // Seconds on the program clock. Tests and the replay tool put it on the virtual clock.
    using Clock = std::function<double()>;

    static constexpr const char* kStartTouchFailedMessage = "TouchestoStartTouch failed";
    // Counted finger moves before the stroke starts; none for the stylus.
    static constexpr double kFingerThreshold = 2.0;
    static constexpr double kStylusThreshold = 0.0;
    // Buffered samples must span more than this before another move counts (points).
    static constexpr double kMoveSpan = 1.0;
    // A tap: the touch ends within this distance of where it began, within this time.
    static constexpr double kTapDistance = 30.0;
    static constexpr double kTapDuration = 0.5;
    // Speed is the mean distance over this many successive samples.
    static constexpr std::int64_t kVelocityWindow = 50;
    static constexpr double kStylusPathRadius = 2.0;
    // StrokePaused after this long without a move (nothing starts the check today).
    static constexpr double kPauseInterval = 0.75;

    // initWithTarget:action: — the action does nothing useful; samples travel only through
    // the delegates.
    explicit QVXDrawingRecognizer(Action action = {});
    ~QVXDrawingRecognizer() override;

    // ---- Owner's setup. None of these is owned; each must outlive the recogniser or be
    // cleared first (the overlay controller owns them all and the recogniser too).
    DrawingDelegate* drawingDelegate() const { return drawingDelegate_; }
    void setDrawingDelegate(DrawingDelegate* d) { drawingDelegate_ = d; }
    ContextDelegate* contextDelegate() const { return contextDelegate_; }
    void setContextDelegate(ContextDelegate* d) { contextDelegate_ = d; }
    // The view touches are read in (the overlay view) and the view samples are converted into
    // (the canvas main view, taken untransformed).
    View* inputview() const { return inputview_; }
    void setInputview(View* v) { inputview_ = v; }
    View* outputview() const { return outputview_; }
    void setOutputview(View* v) { outputview_ = v; }
    // Set by the owner to abort the running stroke: the next move fails the recogniser and no
    // stroke end is sent for it (the owner ends the stroke itself).
    bool suspended() const { return suspended_; }
    void setSuspended(bool on) { suspended_ = on; }
    HockeyPuck* Puck() const { return Puck_; }
    void setPuck(HockeyPuck* puck) { Puck_ = puck; }
    DrawingDelegate* recordingDelegate() const { return recordingDelegate_; }
    void setRecordingDelegate(DrawingDelegate* d) { recordingDelegate_ = d; }

    void setClock(Clock clock);

    // ---- Operations
    // Cancels the recogniser and sends StrokeCanceled (the owner's abort of a stylus touch).
    void cancel();
    // One sample of the touch (see the class comment of the .cpp for the fields).
    QVXPoint touchToQVXPoint(const Touch& touch);
    // The tracked touch among `touches`; when none is tracked yet, adopts one of them.
    Touch* touchesToStartTouch(const TouchSet& touches);
    void strokePoint(QVXPoint point);
    // Sends every buffered sample but the first as a stroke sample, in order; empties the buffer.
    void purgePointArray();
    double threshhold(std::int64_t touchType) const;
    void stylusTouchMoved(const TouchSet& touches, const Event& event);
    void touchesDone(const TouchSet& touches, const Event& event);

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void reset() override;
    void setEnabled(bool on) override;
    std::string kindName() const override { return "drawing"; }

    // ---- Operations nothing calls today, kept for the owner.
    // StrokePaused with a sample at the last location when the touch has not moved for
    // kPauseInterval; answers whether it was sent.
    bool pauseCheckTimerFired();
    // Sends pressureSpiked once when the force rises into the top of the range seen; re-arms
    // when it falls back below the middle.
    void pressureSpikeTest(double force, double MaxPossibleForce);
    // The force raised to the power logistic(force / maximum; 1, 3, 1) + 1, halved; 0 for a
    // maximum that is not above 0.
    static double forceScale(double force, double MaximumForce);
    static void logTouches(const TouchSet& touches, const std::string& From);
    static std::string StateToString(GestureState state);
    static std::string StateToString(std::int64_t state);

    // ---- Readings (tests, diagnostics)
    std::int32_t movecount() const { return movecount_; }
    std::int32_t strokeState() const { return state_; }
    const std::vector<QVXPoint>& pointArray() const { return point_array_; }
    double pressureScaling() const { return pressure_scaling_; }
    QVXPoint startPoint() const { return startPoint_; }
    double minForce() const { return minForce_; }
    double maxForce() const { return maxForce_; }
    bool isTracking() const { return startTouch_ != nullptr; }

private:
    bool strokeRunning() const;
    bool stillPossible() const;
    Touch* findStartTouch(const TouchSet& touches) const;
    Point outputLocation(const Touch& touch) const;
    void forgetTouch();

    // Field order follows the recogniser's description of its state.
    std::int32_t movecount_ = 0;
    std::vector<QVXPoint> point_array_;  // the finger buffer
    double pressure_scaling_ = 0.5;
    Touch* startTouch_ = nullptr;  // not retained; only compared by identity, never read
    std::size_t startTouchHash_ = 0;
    bool reset_ = false;
    double startTouchTime_ = 0;
    Point lastActualPoint_;
    Point lastPredictedPoint_;
    double startforce_ = 0;
    double startRadius_ = 0;
    double lastTime_ = 0;
    std::int32_t state_ = 0;
    QVXPoint startPoint_;
    double lastGoodForce_ = 0;
    double lastGoodMajorRadius_ = 0;
    double minForce_ = 0;
    double maxForce_ = 0;
    std::unique_ptr<RunningAverage> velocityAverager_;
    bool suspended_ = false;
    DrawingDelegate* drawingDelegate_ = nullptr;
    ContextDelegate* contextDelegate_ = nullptr;
    View* inputview_ = nullptr;
    View* outputview_ = nullptr;
    HockeyPuck* Puck_ = nullptr;
    DrawingDelegate* recordingDelegate_ = nullptr;

    // Beyond the description: what keeps a stroke's end and the unused checks sound.
    QVXPoint lastSample_;         // the last sample sent in the running stroke
    bool abortedByOwner_ = false; // suspended or cancelled: the owner ends the stroke
    double lastMoveTime_ = 0;     // program clock of the last move (pause check)
    bool spiked_ = false;
    Clock clock_;
};

}  // namespace qvx
