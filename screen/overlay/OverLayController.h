#pragma once
// The controller of the transparent view over the canvas: the hub of interaction. Every
// filtered touch sample reaches it (it is the stroke filter's drawing delegate) and it decides
// where the sample goes; it answers the input side's questions about the active tool; and it
// switches tools from the tray's buttons and the stylus's double-tap.
//
// The stroke road: drawing recogniser -> stroke filter -> this controller -> drawing controller
// -> active canvas view -> the drawing's active tool. Around each sample the controller starts
// the frame loop, sets the app state (5 while a stroke runs, 6 after), feeds the hard pencil's
// shading inputs, keeps the tray away from the drawing hand, restores the focus circle, backs
// the drawing up every 120 s of strokes and asks for a hint.
//
// Soundness rules this controller keeps beyond the plain road:
//  - every sample reaches the canvas exactly once (a stylus sample after its shading inputs
//    are reset, so a stylus never shades as a fat finger);
//  - a stroke or tap on a locked drawing is refused before it touches the drawing, with one
//    alert per refused touch; the rest of that touch is dropped;
//  - a tool switch never leaves the drawing without an active tool.
//
// Made from the main interface file (class "OverLayController"); its outlets are the tray's
// buttons and gauges and the drawing controller. Panels of later issues (focus circle, tray,
// colour manager, colour dot) are reached through OverlayProtocols.h and may be absent.
// Main thread only.

#include "engine/model/QVXPoint.h"
#include "engine/services/RunningAverage.h"
#include "platform/foundation/Color.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ViewController.h"
#include "screen/input/ContextDelegate.h"
#include "screen/input/DrawingDelegate.h"
#include "screen/overlay/OverlayDrawingHost.h"
#include "screen/overlay/OverlayProtocols.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qvx {

class Button;
class ClassRegistry;
class Drawing;
class Label;
class ProgressView;
class QVXDrawingIntentionManager;
class QVXDrawingRecognizer;
class SketchPoint;
class Stroke;
class View;
class base_pencil;

class OverLayController : public ViewController,
                          public DrawingDelegate,
                          public ContextDelegate,
                          public PuckControl,
                          public ColorEvents {
public:
    using Clock = std::function<double()>;

    static constexpr const char* kClassName = "OverLayController";
    // Distances from the tray's top edge (points, vertically).
    static constexpr double kMenuFadeDistance = 25.0;
    static constexpr double kMenuDismissDistance = 50.0;
    static constexpr double kMenuReturnDistance = 200.0;
    static constexpr double kBackupInterval = 120.0;   // seconds of the program clock
    static constexpr double kFocusedOutRadius = 70.0;
    static constexpr double kDefaultFatFingerThreshold = 0.5;
    static constexpr std::size_t kAveragerWindow = 15;
    static constexpr double kFatHintSeconds = 0.25;
    static constexpr double kButtonFlipSeconds = 0.2;

    // Action numbers counted or broadcast here.
    static constexpr int kActionEraserBiggerViaTouchRadius = 9;
    static constexpr int kActionEraserSmallerViaTouchRadius = 10;
    static constexpr int kActionEraserSmartOverrideHintShown = 11;
    static constexpr int kActionHardPencilSelected = 86;
    static constexpr int kActionSoftPencilSelected = 87;
    static constexpr int kActionMenuHidFromFinger = 93;

    static constexpr const char* kLockedTitle = "Locked drawing";
    static constexpr const char* kLockedMessage =
        "This drawing is locked and will no longer be editable until unlocked";
    static constexpr const char* kLockedAction = "Okay";
    static constexpr const char* kMenuHideHint = "The menu will auto-hide when drawing too closely";
    static constexpr const char* kEraserOverrideHint =
        "Adaptive override.\n Toggle between pencil and eraser to go back to Adaptive mode.";
    static constexpr const char* kStylusRefusedLog =
        "Need to notify to user that they need to let the stylus do something";
    static constexpr const char* kFatFingerText = "Fat Finger";
    static constexpr const char* kSkinnyFingerText = "Skinny Finger";

    explicit OverLayController(std::string interfaceName = {});
    ~OverLayController() override;

    // Registers "OverLayController" with the interface loader's class registry. Idempotent.
    static void registerInterfaceClass(ClassRegistry& registry);

    // ---- Wiring (none owned; see OverlayProtocols.h and OverlayDrawingHost.h)
    OverlayDrawingHost* drawingController() const { return drawingcontroller_; }
    // Also points the drawing recogniser's output at the host's main view.
    void setDrawingController(OverlayDrawingHost* host);
    FocusCircleControl* hockeypuck() const { return hockeypuck_; }
    void setHockeypuck(FocusCircleControl* puck) { hockeypuck_ = puck; }
    ToolTrayControl* trayControl() const { return trayControl_; }
    void setTrayControl(ToolTrayControl* tray) { trayControl_ = tray; }
    ColorManagerControl* colorManager() const { return colorCircleContainer_; }
    void setColorManager(ColorManagerControl* m) { colorCircleContainer_ = m; }
    ColorDotControl* colorCircle() const { return colorCircle_; }
    void setColorCircle(ColorDotControl* c) { colorCircle_ = c; }
    // The stroke filter the drawing recogniser sends to (the process's one by default).
    QVXDrawingIntentionManager* strokeFilter() const { return strokeFilter_; }
    void setStrokeFilter(QVXDrawingIntentionManager* filter);
    QVXDrawingRecognizer* drawingRecognizer() const { return drawingRecognizer_.get(); }
    // The program clock (UtilClass::timestamp by default).
    void setClock(Clock clock);

    // Outlets (set by the interface file; settable for tests).
    Button* pencilButton() const { return pencilButton_; }
    Button* hardPencilButton() const { return hardPencilButton_; }
    Button* eraserButton() const { return eraserButton_; }
    View* pencilcontainer() const { return pencilcontainer_; }
    View* menu() const { return menu_; }
    ProgressView* fatTouchView() const { return fatTouchView_; }
    Label* fatTouchLabel() const { return fatTouchLabel_; }
    View* fatTouchContainer() const { return fatTouchContainer_; }
    View* welcomeView() const { return welcomeView_; }
    View* springForceView() const { return springForceView_; }
    void setSpringForceView(View* v) { springForceView_ = v; }

    // ---- ViewController / InterfaceObject
    void viewDidLoad() override;
    bool setOutlet(const std::string& name, InterfaceObject* target) override;
    ActionHandler actionNamed(const std::string& name) override;
    // A cancelled touch on the overlay itself cancels the stroke.
    void touchesCancelled(const TouchSet& touches, const Event* event) override;

    // ---- DrawingDelegate
    void StrokeStart(QVXPoint s) override;
    void Stroke(QVXPoint s) override;
    void StrokeEnd(QVXPoint s) override;
    void Tapped(QVXPoint s) override;
    void StrokeCanceled() override;
    bool StrokeRadiusScaled(double scale, QVXPoint AtPoint) override;
    double pressureScaling(double pressure, double MaxPressure) override;
    void StrokePaused(QVXPoint) override {}
    void pressureSpiked(QVXPoint) override {}

    // ---- Stroke road
    // The tool for the sample, or null when the touch is refused.
    base_pencil* HandleToolSelection(const QVXPoint& s);
    void StrokePencil(QVXPoint s);
    void handleMenuRunAway(Point p);
    double distanceToMenu(Point p) const;
    void maybeBackupDrawing();
    RunningAverage& getAverager();
    void drawingTouchesDone() { drawing_ = false; }
    bool clearHashes() const { return false; }

    // ---- ContextDelegate
    base_pencil* activeTool() override;
    bool isPencil() override;
    bool isEraser() override;
    bool isSmudgeTool() override;
    bool isSmartEraser() override;
    bool puckInStorage() override;
    void clearPredicted() override;
    void commitPredicted() override;
    bool isFocusedOut() override;
    std::uint64_t fillPoints(Point point, double withRadius) override;

    // ---- Tool switching
    void selectEraser();
    void selectPencil();
    void selectEraserAction();
    void pencilButtonSelected(Button* b);
    void swipePencilAction(Button* b);
    void RequestDefaultPencil();
    // Shows `b` in the pencil slot in place of `a`; nothing unless both are given.
    void switchButtons(Button* a, Button* b, bool WantAnimation, bool LeftDirection);
    Button* getActivePencilButton() const;
    int btnToPageControlIndex(const Button* b) const;
    void pencilInteractionDidTap(PencilTapAction preferredTapAction);
    void handleEraserHint();
    // While the tray is dragged from one of its buttons (the tray's own code sets it).
    bool menuDragging() const { return menuDragging_; }
    void setMenuDragging(bool on) { menuDragging_ = on; }

    // ---- Colour
    void pencilColorDidChange(const Color& c) override;
    void backgroundColorDidChange(const Color&) override {}
    void colorChanged(const Notification& n);
    // A new image of the icon's size: the colour inside the mask, the icon elsewhere. Null
    // without an icon; the icon itself without a mask.
    static ImageRef colorizeImage(const ImageRef& image, const Color& color, const ImageRef& mask);
    static ImageRef getHardPencilImage(const Color& c, bool selected);
    static ImageRef getSoftPencilImage(const Color& c, bool selected);

    // ---- Fat hint
    void showFatHint();
    void hideFatHint();
    void hideHintDelay();

    // ---- PuckControl
    double setRadius(double, double) override { return 0.0; }
    void setPosition(Point) override {}
    void setRotation(double, double) override {}
    void exitStorage() override {}
    void flungFarEnough() override {}

    // ---- Operations kept for later panels
    static double normalizedPointDensityScore(double x);
    double pointDensityToTransitionScore(double density, double toolRadius, double smudgeScore);
    static double averagePointRotation(const std::vector<std::shared_ptr<SketchPoint>>& points);
    static std::vector<qvx::Stroke*> pointsToStrokes(const std::vector<std::shared_ptr<SketchPoint>>& points);
    double distanceToFatHint(Point p) const;

    // ---- Readings (tests, diagnostics)
    bool strokestart() const { return strokestart_; }
    double defaultSmudge() const { return DEFAULT_SMUDGE_; }
    double lastBackup() const { return lastBackup_; }
    double lastFatFingerScore() const { return lastFatFingerScore_; }
    Point velocitySketchPoint() const { return velocitySketchPoint_; }
    bool didhide() const { return didhide_; }
    bool focusCircleEnabledSetting() const { return focusCircleEnabled_; }
    void setFocusCircleEnabledSetting(bool on) { focusCircleEnabled_ = on; }
    bool applePencilFocusCircleOverride() const { return applePencilFocusCircleOverride_; }
    void setApplePencilFocusCircleOverride(bool on) { applePencilFocusCircleOverride_ = on; }
    // Selection haptics given (the platform has none; counted and logged).
    std::uint64_t selectionHaptics() const { return selectionHaptics_; }
    std::uint64_t lockedRefusals() const { return lockedRefusals_; }

private:
    Drawing* currentDrawing() const;
    bool drawingLocked() const;
    void refuseLockedTouch();
    void selectionChanged();
    void connectDrawingRecognizer();
    void observeNotifications();
    void restorePencilFocus(base_pencil* tool);
    void ensureActiveTool();
    void updateFatGauge(const QVXPoint& s);
    double now() const;

    // Not owned (see the setters), except the adapter made for a connected drawing controller.
    OverlayDrawingHost* drawingcontroller_ = nullptr;
    std::unique_ptr<OverlayDrawingHost> ownedHost_;
    FocusCircleControl* hockeypuck_ = nullptr;
    ToolTrayControl* trayControl_ = nullptr;
    ColorManagerControl* colorCircleContainer_ = nullptr;
    ColorDotControl* colorCircle_ = nullptr;
    QVXDrawingIntentionManager* strokeFilter_ = nullptr;

    // Outlets: views of the overlay view tree, which owns them.
    Button* pencilButton_ = nullptr;
    Button* hardPencilButton_ = nullptr;
    Button* eraserButton_ = nullptr;
    View* pencilcontainer_ = nullptr;
    View* menu_ = nullptr;
    ProgressView* fatTouchView_ = nullptr;
    Label* fatTouchLabel_ = nullptr;
    View* fatTouchContainer_ = nullptr;
    View* welcomeView_ = nullptr;
    View* springForceView_ = nullptr;

    // The recogniser is shared with the overlay view, which owns its recognisers.
    std::shared_ptr<QVXDrawingRecognizer> drawingRecognizer_;
    std::unique_ptr<RunningAverage> averager_;
    std::vector<ObserverToken> observers_;
    Clock clock_;

    double DEFAULT_SMUDGE_ = kDefaultFatFingerThreshold;
    bool strokestart_ = false;
    // The current touch was refused (locked drawing, stylus refused): its samples are dropped
    // until the next stroke start.
    bool touchRefused_ = false;
    bool drawing_ = false;
    bool didhide_ = false;
    bool menuDragging_ = false;
    bool showsurfacehint_ = false;
    Point velocitySketchPoint_;
    Point lastPosSketchPoint_;
    double lastFatFingerScore_ = 0;
    double lastBackup_ = 0;
    bool focusCircleEnabled_ = true;
    bool applePencilFocusCircleOverride_ = true;
    // Fat-hint fade: shown (alpha 1) or hidden; a hide is delayed by kFatHintSeconds.
    bool fatHintShown_ = false;
    std::uint64_t selectionHaptics_ = 0;
    std::uint64_t lockedRefusals_ = 0;
};

}  // namespace qvx
