#pragma once
// The stroke filter: stands between the drawing recogniser and the overlay controller. It is
// the recogniser's drawing delegate and passes every sample on to its own drawing delegate,
// and on the way
//  - scores every finger sample with a fat and a skinny score, comparing the touch size with
//    the range of touch sizes seen so far (the range is kept across runs in two settings);
//  - reports once per crossing when the fat score of a running finger stroke rises above 0.5
//    or falls back (StrokeRadiusScaled);
//  - counts strokes drawn with a light touch (action 31);
//  - chooses the next action hint from a fixed priority list and the action counters. It is
//    the notification hub's hint provider, and it hands the hub's requested hints on to the
//    banner while their required state holds.
//
// One manager serves the process (globalManager); tests make their own. Main thread only.

#include "engine/model/QVXPoint.h"
#include "engine/services/HintProvider.h"
#include "engine/services/QuorvixActionHintMessage.h"
#include "platform/foundation/NotificationCenter.h"
#include "screen/input/ContextDelegate.h"
#include "screen/input/DrawingDelegate.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qvx {

// The action numbers the hints and the light-stroke count use.
namespace hint_actions {
inline constexpr int ProgramAction_DialEraser = 5;
inline constexpr int ProgramAction_DialPencil = 6;
inline constexpr int ProgramAction_EraserMadeBigger = 7;
inline constexpr int ProgramAction_EraserMadeSmaller = 8;
inline constexpr int QuorvixAction_EraserMadeBiggerViaTouchRadius = 9;
inline constexpr int QuorvixAction_EraserMadeSmallerViaTouchRadius = 10;
inline constexpr int QuorvixAction_EraserScrubbedToHighOpacity = 12;
inline constexpr int QuorvixAction_FatFingeredToSoftPencil = 13;
inline constexpr int QuorvixAction_EnterZoomMode = 15;
inline constexpr int ProgramAction_LaunchMenuViaTwoTap = 16;
inline constexpr int ProgramAction_QuorvixFocusInPencil = 27;
inline constexpr int ProgramAction_QuorvixFocusOutPencil = 28;
inline constexpr int QuorvixAction_StrokedLight = 31;
inline constexpr int QuorvixAction_StrokeHardPencilFinger = 38;
inline constexpr int QuorvixAction_StrokeApplePencil = 39;
inline constexpr int ProgramAction_SmudgeMadeSmaller = 46;
inline constexpr int QuorvixAction_EnterTransformMode = 57;
}  // namespace hint_actions

class QVXDrawingIntentionManager : public DrawingDelegate, public HintProvider {
public:
    using Clock = std::function<double()>;

    // Hint texts.
    static constexpr const char* kHintFocusOut =
        "Use a reverse pinch gesture to \"un-focus\" the pencil for shading";
    static constexpr const char* kHintStrokedLight =
        "The lighter you press the more of a shading effect you can achieve.";
    static constexpr const char* kHintDialPressure = "Use rotation gesture to adjust the maximum line width";
    static constexpr const char* kHintDial = "Use rotation gesture to adjust the line width";
    static constexpr const char* kHintFocusIn = "Use pinch gesture and \"focus in\" to make a crisper line";
    static constexpr const char* kHintThumb = "You can use your thumb to switch to a softer pencil for shading";
    static constexpr const char* kHintSmudgeSmaller = "Use pinch gesture to explicitly make the smudge tool smaller";
    static constexpr const char* kHintEraserSmaller = "Use pinch gesture to make eraser smaller";
    static constexpr const char* kHintEraserBigger = "Use reverse pinch gesture to make eraser bigger";
    static constexpr const char* kHintDialEraser = "Use rotation gesture to change eraser opacity";
    static constexpr const char* kHintEraserTouchArea = "The Eraser responds to touch area to control the size";
    static constexpr const char* kHintZoomMode = "To enter Zoom Mode\n Tap the screen with two fingers simultaneously";
    static constexpr const char* kHintTransformMode = "Zooming to 50% engages Transform Mode";
    static constexpr const char* kNetworkFileName = "NETWORK_DATA3.TEXT";

    // Numbers of the scores and the hint walk.
    static constexpr double kUsableRange = 15.0;      // points between smallest and largest touch
    static constexpr double kHintInterval = 20.0;     // seconds between hints from the list
    static constexpr double kHintSpaceMargin = 40.0;  // points above and below the hint frame
    static constexpr double kLightStroke = 0.1;       // mean force below this is a light stroke
    static constexpr double kFocusOutMaxRadius = 90.0;

    // The one manager of the process, made on first use: it reads the touch range from the
    // settings and installs itself as the hub's hint provider. Lives to the end of the process.
    static QVXDrawingIntentionManager& globalManager();

    // A manager of its own (tests): reads the touch range, observes the hint road, installs
    // nothing. `clock` is the program clock (UtilClass::timestamp when empty).
    explicit QVXDrawingIntentionManager(Clock clock = {});
    ~QVXDrawingIntentionManager() override;
    QVXDrawingIntentionManager(const QVXDrawingIntentionManager&) = delete;
    QVXDrawingIntentionManager& operator=(const QVXDrawingIntentionManager&) = delete;

    // Not owned: the overlay controller, which outlives its use of the manager and clears
    // them (or sets others) when it goes.
    DrawingDelegate* drawingDelegate() const { return drawingDelegate_; }
    void setDrawingDelegate(DrawingDelegate* d) { drawingDelegate_ = d; }
    ContextDelegate* drawingContextDelegate() const { return drawingContextDelegate_; }
    void setDrawingContextDelegate(ContextDelegate* d) { drawingContextDelegate_ = d; }

    double minTouchRadius() const { return minTouchRadius_; }
    void setMinTouchRadius(double r) { minTouchRadius_ = r; }
    double maxTouchRadius() const { return maxTouchRadius_; }
    void setMaxTouchRadius(double r) { maxTouchRadius_ = r; }
    const std::vector<QVXPoint>& askpoints() const { return askpoints_; }
    void setClock(Clock clock);

    // ---- DrawingDelegate, from the recogniser
    void Tapped(QVXPoint point) override;
    void StrokeStart(QVXPoint point) override;
    void StrokeCanceled() override;
    void Stroke(QVXPoint point) override;
    void StrokeEnd(QVXPoint point) override;
    void StrokePaused(QVXPoint point) override;
    bool StrokeRadiusScaled(double scale, QVXPoint AtPoint) override;  // NO
    double pressureScaling(double pressure, double MaxPressure) override;  // 1.0
    void pressureSpiked(QVXPoint point) override;

    // The stylus road: recorded, then passed on unchanged.
    void StrokeStartPencil(QVXPoint point);
    void StrokePencil(QVXPoint point);

    // ---- Scores
    double fatfingering(const QVXPoint& point);
    double skinnyScore(double fatScore);
    double calcSmudging(double radius, double Average);
    double averageRadiusForSmudge() const;
    bool canCalcFatSkinny() const;
    std::int32_t AddPoint(QVXPoint point);
    // Counts a light stroke at a stroke's end (see the .cpp).
    void analyzeStroke();

    // ---- Hints
    std::shared_ptr<QuorvixActionHintMessage> getHintMessage(std::int64_t mode) override;
    bool shouldDisplayActionHint(std::int32_t action);
    std::shared_ptr<QuorvixActionHintMessage> getHintMessageZoomAvailable();
    bool drawingInHintSpace();
    // Raises the stored scaling to at least 1.0 and answers 1.0.
    double pressureScaling();

    // ---- Operations nothing calls today
    bool addHintQueueObject(std::shared_ptr<QuorvixActionHintMessage> hint);
    static std::string networkPath();
    std::int32_t userPreference();
    bool userPerfersPencil();
    double getRadiusPercentage() const;
    double slope() const;
    std::vector<QVXPoint> simplify() const;
    void reStroke();
    Point vectorSum() const;
    void addVector(Point v);
    double countWrapThreshold() const;
    static double PointSimilarity(const QVXPoint& First, const QVXPoint& Second);
    void defaultsChanged();

    // ---- Readings (tests)
    std::int32_t lastHint() const { return lastHint_; }
    void setLastHint(std::int32_t action) { lastHint_ = action; }
    double lastHintTime() const { return lastHintTime_; }
    void setLastHintTime(double t) { lastHintTime_ = t; }
    double lastAveragePressure() const { return lastAveragePressure_; }
    double lastPathRadius() const { return lastPathRadius_; }
    bool startFat() const { return startFat_; }
    bool scaleFiredUp() const { return scaleFiredUp_; }
    bool scaleFiredDown() const { return scaleFiredDown_; }
    double minTouchRadiusForStroke() const { return minTouchRadiusForStroke_; }
    double maxTouchRadiusForStroke() const { return maxTouchRadiusForStroke_; }

private:
    void scorePoint(QVXPoint& p);
    void onRequestActionHint(const Notification& n);
    std::shared_ptr<QuorvixActionHintMessage> walkPriorityList(std::int64_t mode, bool& yielded);

    double minTouchRadius_ = 0;
    double maxTouchRadius_ = 0;
    double minTouchRadiusForStroke_ = 0;
    double maxTouchRadiusForStroke_ = 0;
    double startPathRadius_ = 0;
    double lastPathRadius_ = 0;
    bool startFat_ = false;
    bool scaleFiredUp_ = false;
    bool scaleFiredDown_ = false;
    bool strokeEndCalled_ = false;
    std::vector<QVXPoint> askpoints_;
    double lastAveragePressure_ = 0;
    std::int32_t lastHint_ = 0;
    double lastHintTime_ = 0;
    std::vector<std::shared_ptr<QuorvixActionHintMessage>> hintQueue_;
    double pressureScaling_ = 1.0;
    std::int32_t state_ = 0;
    DrawingDelegate* drawingDelegate_ = nullptr;
    ContextDelegate* drawingContextDelegate_ = nullptr;

    std::vector<Point> vectors_;  // a ring of the last strokes' vectors (unused ops)
    std::size_t vectorIndex_ = 0;
    Clock clock_;
    ObserverToken hintObserver_;
    ObserverToken defaultsObserver_;
};

}  // namespace qvx
