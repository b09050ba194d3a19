/*
 * Sends the samples of a touch sequence through StrokeStart, Stroke and StrokeEnd to the drawing
 * delegate, adding scores to finger samples on the way, and picks action hints from what the
 * strokes left behind. The calls need that order: StrokeStart resets the per-stroke flags and the
 * sample list, Stroke widens the touch range and watches the fat score, and StrokeEnd judges the
 * force and saves the range. getHintMessage reads the last recorded sample, the action counters
 * and lastHint_, so hints depend on the stroke state and on the hints given before. A second
 * entry, the notification observer, forwards requested hints to the banner.
 */
#include "screen/input/QVXDrawingIntentionManager.h"

#include "engine/services/GeometryHelpers.h"
#include "engine/services/NotificationNames.h"
#include "engine/services/QVXMessage.h"
#include "engine/services/QuorvixActions.h"
#include "engine/services/QuorvixStateManager.h"
#include "engine/services/SettingsKeys.h"
#include "engine/services/UtilClass.h"
#include "engine/tools/base_pencil.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/RectMath.h"

#include <algorithm>
#include <any>
#include <cmath>

namespace qvx {

using namespace hint_actions;

namespace {

// Values of touchType. Stylus samples take their own short road. A sample of some third type goes
// down the finger road, but StrokeStart does not score it or let it seed the touch range.
constexpr std::int64_t kFinger = 0;
constexpr std::int64_t kStylus = 2;
constexpr std::size_t kVectorRing = 50;
constexpr std::size_t kSlopeSamples = 8;

std::shared_ptr<QuorvixActionHintMessage> hint(const char* text, int action) {
    return std::make_shared<QuorvixActionHintMessage>(text, action);
}

// Most rows of the hint walk rest on this test, so a row drops out once its action has been
// counted a single time.
bool neverPerformed(int action) { return QuorvixActions::getActionCount(action) == 0; }

}  // namespace

QVXDrawingIntentionManager& QVXDrawingIntentionManager::globalManager() {
    // Made on first use (the overlay controller's set-up, on the main thread) and kept for the
    // rest of the process; the hub is made before it, so it is still there when this goes.
    static QVXDrawingIntentionManager manager;
    // The installation sits here and not in the constructor, so a manager made elsewhere never
    // replaces the hub's provider. The static runs the lambda once, after the manager is fully
    // built.
    static const bool installed = [] {
        QVXMessage::setHintProvider(&manager);
        return true;
    }();
    (void)installed;
    return manager;
}

QVXDrawingIntentionManager::QVXDrawingIntentionManager(Clock clock)
    : vectors_(kVectorRing) {
    // The clock must be set before lastHintTime_ is read from it below. An empty clock_ would
    // throw when called.
    setClock(std::move(clock));
    minTouchRadius_ = UtilClass::getDefaultFloat(settings::kMinTouchRadius);
    maxTouchRadius_ = UtilClass::getDefaultFloat(settings::kMaxTouchRadius);
    // Counting the interval from construction means that getHintMessage gives nothing for the
    // first 20 seconds.
    lastHintTime_ = clock_();
    NotificationCenter& centre = NotificationCenter::defaultCenter();
    // Both callbacks capture this, so they hold for this one object at this address. The class
    // forbids copying.
    hintObserver_ = centre.addObserver(notifications::kRequestActionHintMessage,
                                       [this](const Notification& n) { onRequestActionHint(n); });
    defaultsObserver_ = centre.addObserver(kUserDefaultsDidChangeNotification,
                                           [this](const Notification&) { defaultsChanged(); });
}

QVXDrawingIntentionManager::~QVXDrawingIntentionManager() {
    // Clears the provider only if it is this object, so destroying a separate manager leaves the
    // installed one in place.
    if (QVXMessage::hintProvider() == this) QVXMessage::setHintProvider(nullptr);
}

void QVXDrawingIntentionManager::setClock(Clock clock) {
    clock_ = clock ? std::move(clock) : Clock([] { return UtilClass::timestamp(); });
}

// ---------------------------------------------------------------------------------------------
// The hint road: the hub posts the chosen hint 0.25 s after it was asked for; it goes on to the
// banner only while the state it was asked for still holds.

void QVXDrawingIntentionManager::onRequestActionHint(const Notification& n) {
    // The pointer form of any_cast gives null for a different payload type instead of throwing, so
    // a foreign object is ignored. The shared pointer inside can be null too and is checked as
    // well.
    const auto* held = std::any_cast<std::shared_ptr<QuorvixActionHintMessage>>(&n.object);
    if (!held || !*held) return;
    // A required state of 0 means the hint may show in whatever state the program is in.
    const int required = (*held)->requiredState();
    if (required == 0 || required == int(QuorvixStateManager::globalState().getState()))
        QVXMessage::DisplayActionHintMessage(*held);
}

void QVXDrawingIntentionManager::defaultsChanged() {
    // Read for the record; nothing depends on it.
    (void)UtilClass::getDefaultBool(settings::kResetStartup);
}

// ---------------------------------------------------------------------------------------------
// Scores

bool QVXDrawingIntentionManager::canCalcFatSkinny() const {
    // The range must be strictly wider than 15 points. With touches from 10 to 25 it is exactly
    // 15, so both scores stay 0. With 10 to 26 scoring begins.
    return std::abs(maxTouchRadius_ - minTouchRadius_) > kUsableRange;
}

// Midpoint between the smallest touch and the mean of this stroke's largest and the overall
// largest. With a minimum of 10, a stroke maximum of 30 and an overall maximum of 50 it is (10 +
// 40) / 2 = 25. A stroke that grows larger raises its own reference.
double QVXDrawingIntentionManager::averageRadiusForSmudge() const {
    return (minTouchRadius_ + (maxTouchRadiusForStroke_ + maxTouchRadius_) / 2) / 2;
}

double QVXDrawingIntentionManager::calcSmudging(double radius, double Average) {
    // The zero test guards the division below. Without a usable range the score is 0, which
    // callers read as not fat.
    if (Average == 0 || !canCalcFatSkinny()) return 0;
    return logisticCurve(radius / Average, 1.0, 0.9, 10.0);
}

// Uses lastPathRadius_ and not the radius of the point passed in, so callers decide which radius
// counts by when they update that field. The point supplies only its force: with pressure active,
// a score of 0.8 at force 0.5 becomes 0.4, so a hard press counts as less fat.
double QVXDrawingIntentionManager::fatfingering(const QVXPoint& point) {
    double score = calcSmudging(lastPathRadius_, averageRadiusForSmudge());
    if (point.supportsForce && UtilClass::pressureActive()) score *= 1 - point.force;
    return score;
}

// Without a usable range both scores are 0, so the two add up to 1 only when scoring is possible.
double QVXDrawingIntentionManager::skinnyScore(double fatScore) {
    return canCalcFatSkinny() ? 1 - fatScore : 0;
}

void QVXDrawingIntentionManager::scorePoint(QVXPoint& p) {
    p.fatScore = fatfingering(p);
    p.skinnyScore = skinnyScore(p.fatScore);
}

std::int32_t QVXDrawingIntentionManager::AddPoint(QVXPoint point) {
    askpoints_.push_back(point);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The samples

void QVXDrawingIntentionManager::StrokeStartPencil(QVXPoint point) {
    // Recorded before it is passed on, so a delegate that asks for a hint during the call finds
    // this sample as the latest. Stylus samples do not change the touch range or the scores.
    AddPoint(point);
    if (drawingDelegate_) drawingDelegate_->StrokeStart(point);
}

void QVXDrawingIntentionManager::StrokePencil(QVXPoint point) {
    AddPoint(point);
    if (drawingDelegate_) drawingDelegate_->Stroke(point);
}

void QVXDrawingIntentionManager::StrokeStart(QVXPoint p) {
    const double r = p.pathMajorRadius;
    strokeEndCalled_ = false;
    scaleFiredUp_ = scaleFiredDown_ = false;
    // Must come before scorePoint, which reads lastPathRadius_. This way the first sample is
    // scored with its own radius, not with the last one of the stroke before.
    startPathRadius_ = lastPathRadius_ = r;
    // A stroke that was cancelled or abandoned got no end: its samples must not count in this
    // stroke's light-stroke mean.
    askpoints_.clear();

    if (p.touchType == kStylus) {
        StrokeStartPencil(p);
        return;
    }
    if (p.touchType == kFinger) {
        // Zero stands for a range that has not been set, so the first finger touch seeds both
        // ends. Left at 0, the minimum could not rise, because Stroke only ever lowers it.
        if (minTouchRadius_ == 0) minTouchRadius_ = r;
        if (maxTouchRadius_ == 0) maxTouchRadius_ = r;
        minTouchRadiusForStroke_ = maxTouchRadiusForStroke_ = r;
        scorePoint(p);
    }
    // Remembers on which side of 0.5 the stroke began. Stroke reports only departures from that
    // side. Exactly 0.5 counts as not fat.
    startFat_ = p.fatScore > 0.5;
    // The list receives a copy before state is filled in, so recorded samples keep the state they
    // arrived with.
    AddPoint(p);
    p.state = state_;
    if (drawingDelegate_) drawingDelegate_->StrokeStart(p);
}

void QVXDrawingIntentionManager::Stroke(QVXPoint p) {
    if (p.touchType == kStylus) {
        StrokePencil(p);
        return;
    }
    // Scored with the previous sample's radius and the ranges as they stood before this one.
    scorePoint(p);
    const double r = p.pathMajorRadius;
    // The overall range only widens here and carries over to later strokes, while the ForStroke
    // pair starts afresh with each finger stroke.
    maxTouchRadius_ = std::max(maxTouchRadius_, r);
    maxTouchRadiusForStroke_ = std::max(maxTouchRadiusForStroke_, r);
    minTouchRadius_ = std::min(minTouchRadius_, r);
    minTouchRadiusForStroke_ = std::min(minTouchRadiusForStroke_, r);
    lastPathRadius_ = r;

    const double f = p.fatScore;
    // A stroke that starts at 0.3 and goes 0.6, 0.4, 0.6 reports up, down, up if the delegate
    // accepts each one. The flag takes the delegate's answer, so a refusal leaves it false and the
    // next sample tries again. A stroke that began fat never reports up.
    if (f > 0.5 && !startFat_ && !scaleFiredUp_) {
        scaleFiredUp_ = drawingDelegate_ && drawingDelegate_->StrokeRadiusScaled(1.0, p);
        // Clearing the opposite flag arms the next crossing, so the two flags are never both set.
        if (scaleFiredUp_) scaleFiredDown_ = false;
    } else if (f <= 0.5 && (startFat_ || scaleFiredUp_) && !scaleFiredDown_) {
        // A stroke that began fat can report one accepted drop. After that scaleFiredDown_ stays
        // set, since only an accepted rise clears it and startFat_ blocks rises.
        scaleFiredDown_ = drawingDelegate_ && drawingDelegate_->StrokeRadiusScaled(-1.0, p);
        if (scaleFiredDown_) scaleFiredUp_ = false;
    }
    p.state = state_;
    if (drawingDelegate_) drawingDelegate_->Stroke(p);
}

void QVXDrawingIntentionManager::analyzeStroke() {
    if (askpoints_.empty()) return;
    double sum = 0;
    for (const QVXPoint& p : askpoints_) sum += p.force;
    const double mean = sum / double(askpoints_.size());
    const bool eraser = drawingContextDelegate_ && drawingContextDelegate_->isEraser();
    // A light stroke counts only if the previous stored mean was not 0. The first stroke of a run
    // therefore never counts, nor do strokes on input that reports no force. With a previous mean
    // of 0.3, forces 0.05 and 0.07 give 0.06, below 0.1, and are counted.
    if (mean < kLightStroke && lastAveragePressure_ != 0 && !eraser)
        QuorvixActions::incrementAction(QuorvixAction_StrokedLight);
    // Stored for eraser strokes as well, so an eraser stroke can be the previous one in the test
    // above.
    lastAveragePressure_ = mean;
}

void QVXDrawingIntentionManager::StrokeEnd(QVXPoint p) {
    // A repeated end for the same stroke is dropped, which keeps the light-stroke count and the
    // delegate from seeing it twice. StrokeStart opens the gate again.
    if (strokeEndCalled_) return;
    strokeEndCalled_ = true;
    // Runs before the end sample is added, so that sample does not enter the mean force.
    analyzeStroke();
    AddPoint(p);
    p.state = state_;
    // The overlay controller asks for a hint while this is the last recorded sample.
    if (drawingDelegate_) drawingDelegate_->StrokeEnd(p);
    // Must follow the delegate call, because drawingInHintSpace takes its position from the last
    // entry.
    askpoints_.clear();
    UtilClass::setDefaultFloat(settings::kMinTouchRadius.key, minTouchRadius_);
    UtilClass::setDefaultFloat(settings::kMaxTouchRadius.key, maxTouchRadius_);
}

void QVXDrawingIntentionManager::Tapped(QVXPoint point) {
    if (drawingDelegate_) drawingDelegate_->Tapped(point);
}

void QVXDrawingIntentionManager::StrokeCanceled() {}

void QVXDrawingIntentionManager::StrokePaused(QVXPoint point) {
    if (drawingDelegate_) drawingDelegate_->StrokePaused(point);
}

void QVXDrawingIntentionManager::pressureSpiked(QVXPoint point) {
    if (drawingDelegate_) drawingDelegate_->pressureSpiked(point);
}

bool QVXDrawingIntentionManager::StrokeRadiusScaled(double, QVXPoint) { return false; }

double QVXDrawingIntentionManager::pressureScaling(double, double) { return 1.0; }

double QVXDrawingIntentionManager::pressureScaling() {
    pressureScaling_ = std::max(pressureScaling_, 1.0);
    return 1.0;
}

// ---------------------------------------------------------------------------------------------
// Hints

bool QVXDrawingIntentionManager::drawingInHintSpace() {
    // With no samples the origin stands in, so a hint frame near the top left corner can still
    // answer true.
    const Point at = askpoints_.empty() ? Point{0, 0} : askpoints_.back().location;
    const Rect frame = UtilClass::getRectForKey(settings::kHintFrame);
    if (frame.isNull()) return false;
    // The negative inset makes the frame taller by 40 points at each end and leaves its width
    // alone.
    return rectContainsPoint(rectInset(frame, 0, -kHintSpaceMargin), at);
}

bool QVXDrawingIntentionManager::shouldDisplayActionHint(std::int32_t a) {
    ContextDelegate* ctx = drawingContextDelegate_;
    const bool eraser = ctx && ctx->isEraser();
    const bool smart = ctx && ctx->isSmartEraser();
    const std::int64_t c = QuorvixActions::getActionCount(a);
    // In this case only the counter decides, so the hint may come twice in a row. The general rule
    // at the end also refuses the action of the last hint.
    if (a == QuorvixAction_EraserScrubbedToHighOpacity && !UtilClass::pressureSensitive() && eraser && smart)
        return c == 0;
    if ((a == ProgramAction_EraserMadeBigger || a == ProgramAction_EraserMadeSmaller) && smart) return false;
    // The touch-radius actions are the reverse of the pair above: they may show only while the
    // eraser is in smart mode.
    if ((a == QuorvixAction_EraserMadeBiggerViaTouchRadius || a == QuorvixAction_EraserMadeSmallerViaTouchRadius) &&
        !(eraser && smart))
        return false;
    return c == 0 && lastHint_ != a;
}

std::shared_ptr<QuorvixActionHintMessage> QVXDrawingIntentionManager::getHintMessageZoomAvailable() {
    if (neverPerformed(QuorvixAction_EnterTransformMode) && lastHint_ != QuorvixAction_EnterTransformMode &&
        QuorvixStateManager::globalState().ZoomLevel() == 1.0) {
        // Set here because getHintMessage returns this result directly. lastHintTime_ is not
        // touched, so a zoom hint does not restart the 20 second interval.
        lastHint_ = QuorvixAction_EnterTransformMode;
        return hint(kHintTransformMode, QuorvixAction_EnterTransformMode);
    }
    return nullptr;
}

std::shared_ptr<QuorvixActionHintMessage> QVXDrawingIntentionManager::walkPriorityList(std::int64_t n,
                                                                                      bool& yielded) {
    // Tells the caller whether a row was chosen. Rows are tried from top to bottom and the first
    // that holds wins, so their order is the priority.
    yielded = false;
    ContextDelegate* ctx = drawingContextDelegate_;
    const bool pencil = ctx && ctx->isPencil();
    const bool eraser = ctx && ctx->isEraser();
    const bool focusOn = UtilClass::focusCircleEnabled();
    const bool pressure = UtilClass::pressureSensitive();
    auto found = [&](std::shared_ptr<QuorvixActionHintMessage> h) {
        yielded = true;
        return h;
    };
    // Eraser rows that hold but may not show: the walk ends with nothing.
    auto eraserBlocked = [&] { return !focusOn || (ctx && ctx->isSmartEraser()); };

    // Mode 2 shuts out this row and the next three. The lastHint_ test makes the walk move on to a
    // later row instead of repeating itself.
    if (neverPerformed(ProgramAction_QuorvixFocusOutPencil) && lastHint_ != ProgramAction_QuorvixFocusOutPencil &&
        focusOn && pencil && n != 2) {
        base_pencil* tool = ctx ? ctx->activeTool() : nullptr;
        const double radius = tool ? tool->getRadius() : 0.0;
        // A tool of radius 90 or more falls through to the rows below. A missing tool counts as
        // radius 0 and passes.
        if (radius < kFocusOutMaxRadius) return found(hint(kHintFocusOut, ProgramAction_QuorvixFocusOutPencil));
    }
    if (neverPerformed(QuorvixAction_StrokedLight) && lastHint_ != QuorvixAction_StrokedLight && pressure &&
        n != 2 && !focusOn)
        return found(hint(kHintStrokedLight, QuorvixAction_StrokedLight));
    if (neverPerformed(ProgramAction_DialPencil) && lastHint_ != ProgramAction_DialPencil && pencil && n != 2 &&
        focusOn)
        return found(hint(pressure ? kHintDialPressure : kHintDial, ProgramAction_DialPencil));
    if (neverPerformed(ProgramAction_QuorvixFocusInPencil) && lastHint_ != ProgramAction_QuorvixFocusInPencil &&
        pencil && n != 2 && focusOn)
        return found(hint(kHintFocusIn, ProgramAction_QuorvixFocusInPencil));
    if (neverPerformed(QuorvixAction_FatFingeredToSoftPencil) && ctx && ctx->isFocusedOut() && pencil)
        return found(hint(kHintThumb, QuorvixAction_FatFingeredToSoftPencil));
    if (shouldDisplayActionHint(ProgramAction_EraserMadeSmaller) && eraser) {
        if (eraserBlocked()) return nullptr;
        // ctx needs no null check here, since eraser can be true only when ctx is set.
        if (ctx->isSmudgeTool()) return found(hint(kHintSmudgeSmaller, ProgramAction_SmudgeMadeSmaller));
        return found(hint(kHintEraserSmaller, ProgramAction_EraserMadeSmaller));
    }
    if (shouldDisplayActionHint(ProgramAction_EraserMadeBigger) && eraser) {
        if (eraserBlocked()) return nullptr;
        return found(hint(kHintEraserBigger, ProgramAction_EraserMadeBigger));
    }
    if (shouldDisplayActionHint(ProgramAction_DialEraser) && eraser) {
        // Set before the block test so that a blocked row is used up. With a smart eraser the
        // first walk ends here with nothing, and the next one skips this row and can reach the
        // touch-area hint below.
        lastHint_ = ProgramAction_DialEraser;
        if (eraserBlocked()) return nullptr;
        return found(hint(kHintDialEraser, ProgramAction_DialEraser));
    }
    if (shouldDisplayActionHint(QuorvixAction_EraserMadeBiggerViaTouchRadius) && eraser)
        return found(hint(kHintEraserTouchArea, QuorvixAction_EraserMadeBiggerViaTouchRadius));
    // Gated by the two-finger tap counter, not by the zoom action's own, and still open after one
    // such tap.
    if (QuorvixActions::getActionCount(ProgramAction_LaunchMenuViaTwoTap) <= 1 &&
        lastHint_ != QuorvixAction_EnterZoomMode && focusOn)
        return found(hint(kHintZoomMode, QuorvixAction_EnterZoomMode));
    return nullptr;
}

std::shared_ptr<QuorvixActionHintMessage> QVXDrawingIntentionManager::getHintMessage(std::int64_t mode) {
    if (!UtilClass::getDefaultBool(settings::kShowHints)) {
        debugLog("GetHint returning nil due to turned off");
        return nullptr;
    }
    if (drawingInHintSpace()) {
        debugLog("GetHint returning nil due to drawing in hintspace");
        return nullptr;
    }
    const double now = clock_();
    // Applies to zoom and queued hints too, as both are handled further down. Only a hint from the
    // walk moves lastHintTime_.
    if (now - lastHintTime_ < kHintInterval) {
        debugLog("GetHint returning nil due to frequencey");
        return nullptr;
    }
    const int appState = int(QuorvixStateManager::globalState().getState());
    if (appState == QVXState_ZoomingAvailable || appState == QVXState_ZoomingFromNeutral ||
        appState == QVXState_ZoomingFromZoomed)
        return getHintMessageZoomAvailable();
    if (!hintQueue_.empty()) {
        // Takes the newest entry first and goes ahead of the priority list.
        std::shared_ptr<QuorvixActionHintMessage> queued = std::move(hintQueue_.back());
        hintQueue_.pop_back();
        if (queued) lastHint_ = queued->action();
        return queued;
    }
    bool yielded = false;
    std::shared_ptr<QuorvixActionHintMessage> chosen = walkPriorityList(mode, yielded);
    if (!yielded || !chosen) return nullptr;
    // Recorded even when the transforming state then holds the hint back, so the next walk moves
    // past it. The time stays unchanged in that case, and no new interval begins.
    lastHint_ = chosen->action();
    if (appState == QVXState_Transforming) return nullptr;
    lastHintTime_ = now;
    return chosen;
}

// ---------------------------------------------------------------------------------------------
// Operations nothing calls today

bool QVXDrawingIntentionManager::addHintQueueObject(std::shared_ptr<QuorvixActionHintMessage> h) {
    if (!h) return false;
    // At most one queued hint per action, and null is refused above.
    for (const auto& q : hintQueue_)
        if (q && q->action() == h->action()) return false;
    hintQueue_.push_back(std::move(h));
    return true;
}

std::string QVXDrawingIntentionManager::networkPath() {
    return (files::documentsDirectory() / kNetworkFileName).string();
}

std::int32_t QVXDrawingIntentionManager::userPreference() {
    const std::int64_t stylus = QuorvixActions::getActionCount(QuorvixAction_StrokeApplePencil);
    const std::int64_t finger = QuorvixActions::getActionCount(QuorvixAction_StrokeHardPencilFinger);
    // The zero test avoids an integer division by zero when no stylus stroke has been counted.
    const double ratio = stylus == 0 ? 0.0 : double(finger / stylus);
    logLine("PencilRatio %f", ratio);
    return 0;
}

// The lead must exceed 100: 150 stylus strokes against 50 finger strokes is not enough, 151 is.
bool QVXDrawingIntentionManager::userPerfersPencil() {
    return QuorvixActions::getActionCount(QuorvixAction_StrokeApplePencil) -
               QuorvixActions::getActionCount(QuorvixAction_StrokeHardPencilFinger) >
           100;
}

// Despite the name a fraction from 0 to 1. With a range of 10 to 50 and a last radius of 20 it is
// 0.25. An empty or inverted range gives 0, which also avoids dividing by zero.
double QVXDrawingIntentionManager::getRadiusPercentage() const {
    const double range = maxTouchRadius_ - minTouchRadius_;
    if (range <= 0) return 0;
    return std::clamp((lastPathRadius_ - minTouchRadius_) / range, 0.0, 1.0);
}

// Least-squares slope of the last eight recorded radii against their index, in points per sample.
// Radii that grow by 2 each time give 2. Fewer than eight samples give 0.
double QVXDrawingIntentionManager::slope() const {
    if (askpoints_.size() < kSlopeSamples) return 0;
    const std::size_t first = askpoints_.size() - kSlopeSamples;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < kSlopeSamples; ++i) {
        const double x = double(i), y = askpoints_[first + i].pathMajorRadius;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double n = double(kSlopeSamples);
    const double den = n * sxx - sx * sx;
    return den == 0 ? 0 : (n * sxy - sx * sy) / den;
}

std::vector<QVXPoint> QVXDrawingIntentionManager::simplify() const {
    std::vector<QVXPoint> out;
    for (std::size_t i = 0; i < askpoints_.size(); i += 3) out.push_back(askpoints_[i]);
    // Adds the last sample if the step of three missed it. Five samples keep indexes 0, 3 and 4;
    // four keep 0 and 3, without a double.
    if (!askpoints_.empty() && (askpoints_.size() - 1) % 3 != 0) out.push_back(askpoints_.back());
    return out;
}

// Replays a thinned copy straight to the delegate, bypassing this class's own StrokeStart and
// StrokeEnd, so the recorded samples, scores and saved range stay as they are. The last point goes
// out twice, as a move and then as the end; a single point goes out as start and end.
void QVXDrawingIntentionManager::reStroke() {
    std::vector<QVXPoint> points = simplify();
    if (points.empty() || !drawingDelegate_) return;
    for (QVXPoint& p : points) p.restroke = true;
    drawingDelegate_->StrokeStart(points.front());
    for (std::size_t i = 1; i < points.size(); ++i) drawingDelegate_->Stroke(points[i]);
    QVXPoint end = points.back();
    end.timedelta = 0.1;
    drawingDelegate_->StrokeEnd(end);
}

Point QVXDrawingIntentionManager::vectorSum() const {
    Point sum{0, 0};
    for (const Point& v : vectors_) {
        sum.x += v.x;
        sum.y += v.y;
    }
    return sum;
}

void QVXDrawingIntentionManager::addVector(Point v) {
    vectors_[vectorIndex_] = v;
    // Wraps from slot 49 to 0, so the oldest vector is overwritten once the ring is full.
    vectorIndex_ = (vectorIndex_ + 1) % vectors_.size();
}

double QVXDrawingIntentionManager::countWrapThreshold() const {
    return UtilClass::getDefaultFloat(settings::kWrapMultiplier) * 5000.0;
}

// Equal radii give 1, and a first radius larger by 8 gives exp(-1), about 0.37. The difference is
// signed, so the order of the arguments matters.
double QVXDrawingIntentionManager::PointSimilarity(const QVXPoint& First, const QVXPoint& Second) {
    return std::exp(-0.125 * (First.pathMajorRadius - Second.pathMajorRadius));
}

}  // namespace qvx
