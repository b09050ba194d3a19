// The overlay controller's set-up, its stroke road (DrawingDelegate) and its answers about the
// active tool (ContextDelegate). Tool switching, the pencil icons and the fat hint are in
// OverLayController+Tools.cpp.

#include "screen/overlay/OverLayController.h"

#include "engine/model/Drawing.h"
#include "engine/model/SketchPoint.h"
#include "engine/model/SpatialHash.h"
#include "engine/services/NotificationNames.h"
#include "engine/services/QVXMessage.h"
#include "engine/services/QuorvixActions.h"
#include "engine/services/QuorvixStateManager.h"
#include "engine/services/SettingsKeys.h"
#include "engine/services/UtilClass.h"
#include "engine/tools/base_pencil.h"
#include "engine/tools/hard_pencil.h"
#include "engine/tools/pencil_eraser.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/View.h"
#include "screen/canvas/MainView.h"
#include "screen/canvas/drawingViewController.h"
#include "screen/overlay/DrawingControllerHost.h"
#include "screen/input/QVXDrawingIntentionManager.h"
#include "screen/input/QVXDrawingRecognizer.h"

#include <cmath>

namespace qvx {

using namespace settings;
using namespace notifications;

namespace {

// Other values are not excluded: HandleToolSelection puts whatever is not a finger under the
// stylus rule, while Stroke sends whatever is not a stylus down the finger's path.
constexpr std::int64_t kTouchTypeFinger = 0;
constexpr std::int64_t kTouchTypeStylus = 2;

// The class registers itself when this file is linked in; the app also calls
// registerInterfaceClass before loading its main interface file, which does not depend on
// static initialisation order.
const bool kRegistered = [] {
    OverLayController::registerInterfaceClass(ClassRegistry::shared());
    return true;
}();

}  // namespace

OverLayController::OverLayController(std::string interfaceName)
    : ViewController(std::move(interfaceName)) {
    (void)kRegistered;
}

OverLayController::~OverLayController() {
    // The recogniser and the stroke filter outlive this controller in the view tree and the
    // process: leave neither pointing at it.
    if (drawingRecognizer_) {
        // The context delegate was set to this controller in connectDrawingRecognizer. The drawing
        // delegate is normally the stroke filter, so it is cleared only if it points here.
        drawingRecognizer_->setContextDelegate(nullptr);
        if (drawingRecognizer_->drawingDelegate() == this) drawingRecognizer_->setDrawingDelegate(nullptr);
    }
    if (strokeFilter_) {
        // The filter can be shared, so each delegate is cleared only while it is still this
        // controller; one that another object has set since then stays.
        if (strokeFilter_->drawingDelegate() == this) strokeFilter_->setDrawingDelegate(nullptr);
        if (strokeFilter_->drawingContextDelegate() == this) strokeFilter_->setDrawingContextDelegate(nullptr);
    }
    // A delayed hideHintDelay holds a bare this and must not run after the destructor.
    RunLoop::main().cancelPerforms(this);
}

void OverLayController::registerInterfaceClass(ClassRegistry& registry) {
    // Registration can be asked for twice, at static initialisation and by the app, so a second
    // call does nothing.
    if (registry.contains(kClassName)) return;
    registry.registerClass<OverLayController>(kClassName);
}

// ------------------------------------------------------------------ wiring

void OverLayController::setDrawingController(OverlayDrawingHost* host) {
    drawingcontroller_ = host;
    // The recogniser keeps its own output view, so it has to follow each change of host, including
    // the change to none.
    if (drawingRecognizer_) drawingRecognizer_->setOutputview(host ? host->mainView() : nullptr);
}

void OverLayController::setStrokeFilter(QVXDrawingIntentionManager* filter) {
    // Samples travel from the recogniser to the filter and from there to this controller. When the
    // filter changes, the old one is let go first, or both would deliver strokes here.
    if (strokeFilter_ && strokeFilter_ != filter) {
        if (strokeFilter_->drawingDelegate() == this) strokeFilter_->setDrawingDelegate(nullptr);
        if (strokeFilter_->drawingContextDelegate() == this) strokeFilter_->setDrawingContextDelegate(nullptr);
    }
    strokeFilter_ = filter;
    if (strokeFilter_) {
        strokeFilter_->setDrawingDelegate(this);
        strokeFilter_->setDrawingContextDelegate(this);
    }
    // With a null filter the recogniser is left without a drawing delegate. Before viewDidLoad
    // there may be no recogniser yet; connectDrawingRecognizer calls this method again once it has
    // made one.
    if (drawingRecognizer_) drawingRecognizer_->setDrawingDelegate(strokeFilter_);
}

void OverLayController::setClock(Clock clock) { clock_ = std::move(clock); }

// A clock given through setClock replaces the system time, which lets the backup interval be
// driven by hand.
double OverLayController::now() const { return clock_ ? clock_() : UtilClass::timestamp(); }

bool OverLayController::setOutlet(const std::string& name, InterfaceObject* target) {
    if (name == "_drawingcontroller" || name == "drawingcontroller") {
        if (!target) {
            // The pointer is cleared before the adapter is destroyed, so drawingcontroller_ never
            // refers to a dead host.
            setDrawingController(nullptr);
            ownedHost_.reset();
            return true;
        }
        // A target that is a host itself is used directly and is not owned; any adapter from an
        // earlier connection is dropped once the pointer has moved on.
        if (auto* host = dynamic_cast<OverlayDrawingHost*>(target)) {
            setDrawingController(host);
            ownedHost_.reset();
            return true;
        }
        auto* controller = dynamic_cast<drawingViewController*>(target);
        if (!controller) return false;
        auto adapter = std::make_unique<DrawingControllerHost>(*controller);
        // Switch to the new adapter before the assignment below, which destroys the old one that
        // drawingcontroller_ may still point to.
        setDrawingController(adapter.get());
        ownedHost_ = std::move(adapter);
        return true;
    }
    if (name == "pencilButton") return bindOutlet(pencilButton_, target);
    if (name == "hardPencilButton") return bindOutlet(hardPencilButton_, target);
    if (name == "eraserButton") return bindOutlet(eraserButton_, target);
    if (name == "pencilcontainer") return bindOutlet(pencilcontainer_, target);
    if (name == "menu") {
        if (!bindOutlet(menu_, target)) return false;
        // The same object is kept twice, as a view for its frame and as a tray control for ending
        // drags. A view that is no tray control is still accepted, and trayControl_ is then null.
        trayControl_ = dynamic_cast<ToolTrayControl*>(target);
        return true;
    }
    if (name == "fatTouchView") return bindOutlet(fatTouchView_, target);
    if (name == "fatTouchLabel") return bindOutlet(fatTouchLabel_, target);
    if (name == "fatTouchContainer") return bindOutlet(fatTouchContainer_, target);
    if (name == "welcomeView") return bindOutlet(welcomeView_, target);
    if (name == "springForceView") return bindOutlet(springForceView_, target);
    // Panels of their own protocols: any object of the file that answers them.
    if (name == "_colorCircle") {
        colorCircle_ = dynamic_cast<ColorDotControl*>(target);
        // A null target disconnects and counts as success. An object of the wrong type also leaves
        // the pointer null, but is reported as a failure.
        return !target || colorCircle_;
    }
    if (name == "colorCircleContainer") {
        colorCircleContainer_ = dynamic_cast<ColorManagerControl*>(target);
        return !target || colorCircleContainer_;
    }
    if (name == "_hockeypuck" || name == "hockeypuck") {
        hockeypuck_ = dynamic_cast<FocusCircleControl*>(target);
        return !target || hockeypuck_;
    }
    return ViewController::setOutlet(name, target);
}

ActionHandler OverLayController::actionNamed(const std::string& name) {
    if (name == "selectEraserAction:forEvent:")
        return [this](InterfaceObject*, const Event*) { selectEraserAction(); };
    if (name == "pencilButtonSelected:forEvent:")
        return [this](InterfaceObject* sender, const Event*) { pencilButtonSelected(dynamic_cast<Button*>(sender)); };
    if (name == "swipePencilAction:forEvent:")
        return [this](InterfaceObject* sender, const Event*) { swipePencilAction(dynamic_cast<Button*>(sender)); };
    return ViewController::actionNamed(name);
}

void OverLayController::viewDidLoad() {
    ViewController::viewDidLoad();
    applePencilFocusCircleOverride_ = UtilClass::getDefaultBool(kFocusCircleOverride);
    // With nothing stored, the focus circle is on only for devices without pressure sensing.
    focusCircleEnabled_ = UtilClass::getDefaultBool(kFocusCircleEnabled.key, !UtilClass::pressureSensitive());
    // Counting from now makes the first backup wait a full interval instead of coming with the
    // first stroke.
    lastBackup_ = now();
    observeNotifications();
    connectDrawingRecognizer();
    // The tray starts on the hard pencil.
    if (pencilButton_ && hardPencilButton_) {
        switchButtons(pencilButton_, hardPencilButton_, false, false);
        hardPencilButton_->setSelected(true);
    }
}

void OverLayController::connectDrawingRecognizer() {
    View* v = view();
    // A repeated call would otherwise add a second recogniser to the view, and each touch would be
    // drawn twice.
    if (!v || drawingRecognizer_) return;
    drawingRecognizer_ = std::make_shared<QVXDrawingRecognizer>();
    drawingRecognizer_->setCancelsTouchesInView(true);
    drawingRecognizer_->setDelaysTouchesBegan(true);
    drawingRecognizer_->setContextDelegate(this);
    drawingRecognizer_->setInputview(v);
    drawingRecognizer_->setOutputview(drawingcontroller_ ? drawingcontroller_->mainView() : nullptr);
    // Called after the recogniser exists, because setStrokeFilter also hands the filter to it. A
    // filter set before the view loaded is kept; otherwise the process-wide one is used.
    setStrokeFilter(strokeFilter_ ? strokeFilter_ : &QVXDrawingIntentionManager::globalManager());
    v->setMultipleTouchEnabled(true);
    v->addGestureRecognizer(drawingRecognizer_);
}

void OverLayController::observeNotifications() {
    NotificationCenter& nc = NotificationCenter::defaultCenter();
    observers_.push_back(nc.addObserver(kColorChanged, [this](const Notification& n) { colorChanged(n); }));
    observers_.push_back(nc.addObserver(kRequestDefaultPencil, [this](const Notification&) { RequestDefaultPencil(); }));
    observers_.push_back(nc.addObserver(kDrawingTouchesDone, [this](const Notification&) { drawingTouchesDone(); }));
}

void OverLayController::touchesCancelled(const TouchSet& touches, const Event* event) {
    // End the stroke's state first, so the base class handles the cancellation with no stroke
    // marked as running.
    StrokeCanceled();
    ViewController::touchesCancelled(touches, event);
}

// ------------------------------------------------------------------ helpers

Drawing* OverLayController::currentDrawing() const {
    return drawingcontroller_ ? drawingcontroller_->drawing() : nullptr;
}

bool OverLayController::drawingLocked() const {
    Drawing* d = currentDrawing();
    // No drawing counts as not locked, so callers test for a missing drawing themselves.
    return d && d->locked();
}

void OverLayController::refuseLockedTouch() {
    // The flag makes Stroke drop the samples that follow and StrokeEnd skip its work for this
    // touch.
    touchRefused_ = true;
    ++lockedRefusals_;
    logLine("%s: the drawing is locked; the touch draws nothing", kLockedTitle);
    if (drawingcontroller_) drawingcontroller_->presentAlert({kLockedTitle, kLockedMessage, kLockedAction});
}

void OverLayController::selectionChanged() {
    ++selectionHaptics_;
    debugLog("selection haptic");
}

RunningAverage& OverLayController::getAverager() {
    // Made on first use and then kept; StrokeStart resets it so that one stroke's average does not
    // run into the next.
    if (!averager_) averager_ = std::make_unique<RunningAverage>(static_cast<std::int64_t>(kAveragerWindow));
    return *averager_;
}

// ------------------------------------------------------------------ DrawingDelegate

base_pencil* OverLayController::HandleToolSelection(const QVXPoint& s) {
    // A touch that is not a finger is refused only when all three tools are reserved for fingers;
    // with one of them free for the stylus it goes on. Null also comes back when no tool is
    // active, and StrokeStart refuses the touch in both cases.
    if (s.touchType != kTouchTypeFinger && UtilClass::getDefaultBool(kHardFingerTouchOnly) &&
        UtilClass::getDefaultBool(kSoftFingerTouchOnly) && UtilClass::getDefaultBool(kEraserFingerTouchOnly)) {
        if (drawingRecognizer_) drawingRecognizer_->cancel();
        logLine("%s", kStylusRefusedLog);
        return nullptr;
    }
    return activeTool();
}

void OverLayController::StrokeStart(QVXPoint s) {
    touchRefused_ = false;
    Drawing* d = currentDrawing();
    if (!d || !drawingcontroller_) {
        // Nothing to draw into (drawings are being swapped): drop the touch.
        touchRefused_ = true;
        return;
    }
    if (!HandleToolSelection(s)) {
        touchRefused_ = true;
        return;
    }
    // The drawing's record comes from the library; the lock is read through it.
    OverlayDrawingHost* host = drawingcontroller_;
    // This must be in place before locked() is asked below. The block captures the host pointer
    // rather than this controller.
    d->setGetTokenBlock([host](Drawing& drawing) -> DrawingTokenRef {
        return host ? host->findToken(drawing.uuid()) : nullptr;
    });
    // A locked drawing is never changed: refuse before anything reaches it.
    if (d->locked()) {
        refuseLockedTouch();
        return;
    }
    drawingcontroller_->mainViewDrawingActive(true);
    DEFAULT_SMUDGE_ = UtilClass::getDefaultFloat(kFatFingerThreshold);
    getAverager().reset();
    drawingcontroller_->configureForDrawing();
    // Set only after all the refusals, so StrokeEnd does its closing work just for strokes that
    // really began.
    strokestart_ = true;

    ToolRef active = d->active_tool();
    // A stylus on the plain eraser gets the pressure eraser pushed above it. If both slots hold
    // the same tool there is nothing to change.
    if (s.touchType == kTouchTypeStylus && active && active == d->eraser() && d->pressure_eraser() &&
        d->pressure_eraser() != d->eraser()) {
        auto* eraser = dynamic_cast<pencil_eraser*>(d->eraser().get());
        auto* pressure = dynamic_cast<pencil_eraser*>(d->pressure_eraser().get());
        // selectEraser sets the scale only on the plain eraser, so it is copied over before the
        // pressure eraser is used.
        if (eraser && pressure) pressure->setCanvasScale(eraser->canvasScale());
        d->pushTool(d->pressure_eraser());
    } else if (s.touchType == kTouchTypeFinger && active && active == d->pressure_eraser() && d->eraser() &&
               d->pressure_eraser() != d->eraser()) {
        // The stylus swapped the pressure eraser in; a finger gets the (smart) eraser back.
        d->swapActiveTool(d->eraser());
    }
    // Read the active tool again, since the eraser change above may have put another one on top;
    // the flag has to reach the tool that will draw.
    if (ToolRef tool = d->active_tool()) tool->setUnderDrawing(QuorvixStateManager::globalState().underDrawing());

    if (UtilClass::legacyMenu()) {
        QVXMessage::DismissMenu();
        // Posted through the queue, so the observers run after this stroke start has returned.
        DispatchQueue::mainQueue().async([] { NotificationCenter::defaultCenter().post(kHideMenu); });
    }
    drawingcontroller_->activeViewStrokeStart(s);
    QVXMessage::DismissZoomCircle();
    QVXMessage::DismissHintMessage();
    QVXMessage::DismissColors();
    showsurfacehint_ = UtilClass::getDefaultBool(kShowSurfaceAreaHint);
    if (hockeypuck_) {
        hockeypuck_->setPreferredfadeRate(0.25);
        hockeypuck_->setPreferredtimeToFade(0.0);
        hockeypuck_->puckVisible(false);
    }
    if (springForceView_) springForceView_->setCenter(s.location);
    QuorvixStateManager::globalState().setState(QVXState_DrawingActual);
    drawingcontroller_->DrawingStrokeStart();
    if (welcomeView_) welcomeView_->setAlpha(0);
}

void OverLayController::Stroke(QVXPoint s) {
    // Samples of a refused touch end here, which keeps a locked drawing unchanged for the whole
    // touch.
    if (touchRefused_ || !drawingcontroller_) return;
    Drawing* d = currentDrawing();
    if (!d) return;
    ToolRef active = d->active_tool();
    const bool onHardPencil = active && active == d->hardpencil();

    if (s.touchType == kTouchTypeStylus) {
        if (onHardPencil)
            if (auto* hp = dynamic_cast<hard_pencil*>(active.get())) hp->setShadeBetweenStrokes(UtilClass::shadeBetweenStrokes());
        // The sample goes on once, after the stylus's shading inputs are reset.
        StrokePencil(s);
        handleMenuRunAway(s.location);
        return;
    }

    drawingcontroller_->Stroke(s);
    handleMenuRunAway(s.location);
    if (onHardPencil)
        if (auto* hp = dynamic_cast<hard_pencil*>(active.get())) hp->setShadeBetweenStrokes(UtilClass::shadeBetweenStrokes());
    // Averages the old velocity with the latest step: a velocity of 4 and a move from x 10 to x 16
    // give (4 + 6) * 0.5 = 5. The last position may only be updated afterwards, as the step is
    // measured from it.
    velocitySketchPoint_ = Point{(velocitySketchPoint_.x + (s.location.x - lastPosSketchPoint_.x)) * 0.5,
                                 (velocitySketchPoint_.y + (s.location.y - lastPosSketchPoint_.y)) * 0.5};
    lastPosSketchPoint_ = s.location;
    updateFatGauge(s);
    // Only the hard pencil takes the finger's contact score as its smudge value, and a restroke
    // sample does not change it.
    if (onHardPencil && !s.restroke) active->setSmudgeValue(s.fatScore);
}

void OverLayController::updateFatGauge(const QVXPoint& s) {
    // A score equal to the threshold counts as skinny: with a threshold of 0.5, 0.5 shows blue and
    // 0.6 shows green.
    const bool fat = s.fatScore > DEFAULT_SMUDGE_;
    if (fatTouchView_) {
        fatTouchView_->setProgress(s.fatScore);
        fatTouchView_->setProgressTintColor(fat ? Color(0, 1, 0, 1) : Color(0, 0, 1, 1));
    }
    if (fatTouchLabel_) fatTouchLabel_->setText(fat ? kFatFingerText : kSkinnyFingerText);
    lastFatFingerScore_ = s.fatScore;
}

void OverLayController::StrokePencil(QVXPoint s) {
    if (!drawingcontroller_) return;
    if (Drawing* d = currentDrawing()) {
        // A finger stroke may have left a smudge value on the hard pencil; it is zeroed before the
        // sample is passed on, so it cannot affect the stylus line.
        if (const ToolRef& hp = d->hardpencil()) {
            hp->setShadeScore(0.0);
            hp->setSmudgeValue(0.0);
        }
    }
    drawingcontroller_->Stroke(s);
}

double OverLayController::distanceToMenu(Point p) const {
    if (!menu_) return INFINITY;
    View* from = drawingcontroller_ ? drawingcontroller_->mainView() : nullptr;
    View* to = const_cast<OverLayController*>(this)->view();
    // The sample is in the main view's coordinates and the menu's frame is compared in this
    // view's, so it is converted when both views exist.
    const Point q = (from && to) ? to->convertPointFromView(p, from) : p;
    // Only the height counts: a menu top at y 700 and a point at y 660 give 40, however far apart
    // they are sideways. With no menu the distance is infinite, so the menu is never sent away.
    return std::fabs(menu_->frame().origin.y - q.y);
}

void OverLayController::handleMenuRunAway(Point p) {
    const double d = distanceToMenu(p);
    if (d < kMenuFadeDistance) QVXMessage::HideMenu();
    if (d < kMenuDismissDistance) {
        QVXMessage::DismissMenu();
        didhide_ = true;
        // Test the count before raising it, so the hint appears only the first time the menu gives
        // way.
        if (QuorvixActions::getActionCount(kActionMenuHidFromFinger) == 0) QVXMessage::RequestHintMessage(kMenuHideHint);
        QuorvixActions::incrementAction(kActionMenuHidFromFinger);
    }
}

void OverLayController::StrokeEnd(QVXPoint s) {
    if (touchRefused_) {
        // The refused touch is over; the next one is judged afresh.
        touchRefused_ = false;
        return;
    }
    // StrokeCanceled clears strokestart_, so an end that arrives after a cancel, or without a
    // start, does nothing.
    if (!strokestart_ || !drawingcontroller_) return;
    // The circle setting follows the kind of touch that just ended: a finger brings back the value
    // read in viewDidLoad, while a stylus turns the circle off if the override is on.
    if (s.touchType == kTouchTypeFinger)
        UtilClass::setFocusCircleEnabled(focusCircleEnabled_);
    else if (s.touchType == kTouchTypeStylus && applePencilFocusCircleOverride_)
        UtilClass::setFocusCircleEnabled(false);
    hideFatHint();
    strokestart_ = false;
    // The menu comes back only when the stroke ended well clear of it, so it does not reappear
    // under the hand.
    if (!UtilClass::legacyMenu() && distanceToMenu(s.location) > kMenuReturnDistance) QVXMessage::RequestMenu(false);
    // StrokeStart asked the circle to hide; it is asked to show again only when its storage level
    // is not 0.
    if (hockeypuck_ && hockeypuck_->StorageLevel() != 0) {
        logLine("Set puck visible");
        hockeypuck_->puckVisible(true);
    }
    drawingcontroller_->activeViewStrokeEnd(s);
    QuorvixStateManager::globalState().setState(QVXState_DrawingWaiting);
    maybeBackupDrawing();
    QVXMessage::RequestAHintMessage(QVXState_DrawingWaiting);
}

void OverLayController::maybeBackupDrawing() {
    const double t = now();
    // Checked at the end of a stroke, so no backup starts in mid-stroke. The time is noted only
    // when the interval has passed, so frequent short strokes cannot keep putting the backup off.
    if (t - lastBackup_ > kBackupInterval) {
        if (drawingcontroller_) drawingcontroller_->mainViewBackupImage();
        lastBackup_ = t;
    }
}

void OverLayController::Tapped(QVXPoint s) {
    if (!drawingcontroller_ || !currentDrawing()) return;
    QuorvixStateManager& state = QuorvixStateManager::globalState();
    const bool eraser = isEraser();
    // Only an eraser tap changes the drawing; refuse that one on a locked drawing.
    if (eraser && drawingLocked()) {
        refuseLockedTouch();
        // The tap is over within this call, so the refusal is lifted at once and does not carry
        // over to later samples.
        touchRefused_ = false;
        return;
    }
    drawingcontroller_->configureForDrawing();
    // Read the state before it changes below; the menu and gallery are dismissed only when the app
    // was not already waiting to draw.
    if (state.getState() != QVXState_DrawingWaiting) {
        QVXMessage::DismissMenu();
        QVXMessage::DismissGallery();
    }
    state.setState(QVXState_DrawingActual);
    if (eraser) drawingcontroller_->mainViewHandleTap(s);
    state.setState(QVXState_DrawingWaiting);
    drawingcontroller_->DrawingStrokeStart();
    handleMenuRunAway(s.location);
    if (!UtilClass::legacyMenu() && distanceToMenu(s.location) > kMenuReturnDistance) QVXMessage::RequestMenu(false);
}

void OverLayController::StrokeCanceled() {
    strokestart_ = false;
    // Go back to waiting only from a drawing state, so a cancelled touch does not pull the app out
    // of the gallery, for example.
    if (QuorvixStateManager::globalState().inDrawMode())
        QuorvixStateManager::globalState().setState(QVXState_DrawingWaiting);
}

bool OverLayController::StrokeRadiusScaled(double scale, QVXPoint) {
    // Only announces the change and sets no radius here. A scale of 0 or less is reported as
    // smaller.
    if (isEraser())
        QVXMessage::BroadcastQuorvixActionOccurred(scale > 0 ? kActionEraserBiggerViaTouchRadius
                                                             : kActionEraserSmallerViaTouchRadius);
    return true;
}

double OverLayController::pressureScaling(double, double) {
    // Both arguments are ignored; the filter has the answer, and 1.0 leaves the pressure unscaled
    // when there is no filter.
    return strokeFilter_ ? strokeFilter_->pressureScaling() : 1.0;
}

// ------------------------------------------------------------------ ContextDelegate

base_pencil* OverLayController::activeTool() {
    Drawing* d = currentDrawing();
    // The pointer is borrowed from the drawing's tool stack, so use it at once and do not keep it
    // across a tool change.
    return d ? d->active_tool().get() : nullptr;
}

// True also when there is no drawing or no active tool, so it does not promise that activeTool()
// is non-null.
bool OverLayController::isPencil() { return !isEraser(); }

bool OverLayController::isEraser() {
    base_pencil* t = activeTool();
    return t && t->isEraser();
}

bool OverLayController::isSmudgeTool() {
    Drawing* d = currentDrawing();
    // The plain eraser itself must be active; with the pressure eraser on top this is false,
    // although isEraser() is true.
    if (!d || !d->eraser() || d->active_tool() != d->eraser()) return false;
    auto* e = dynamic_cast<pencil_eraser*>(d->eraser().get());
    return e && e->smudging();
}

bool OverLayController::isSmartEraser() {
    Drawing* d = currentDrawing();
    auto* e = d ? dynamic_cast<pencil_eraser*>(d->eraser().get()) : nullptr;
    // Looks at the drawing's eraser whether or not it is the active tool, so this can be true
    // while a pencil is drawing. A smart eraser with its override on does not count.
    return e && e->smart() && !e->smartOverride();
}

bool OverLayController::puckInStorage() { return hockeypuck_ && hockeypuck_->StorageLevel() != 0; }

void OverLayController::clearPredicted() {
    if (drawingcontroller_) drawingcontroller_->clearPredicted();
}

void OverLayController::commitPredicted() {
    if (drawingcontroller_) drawingcontroller_->commitPredicted();
}

bool OverLayController::isFocusedOut() {
    base_pencil* t = activeTool();
    return t && t->getRadius() > kFocusedOutRadius;
}

std::uint64_t OverLayController::fillPoints(Point point, double withRadius) {
    Drawing* d = currentDrawing();
    SpatialHash* hash = d ? d->hash() : nullptr;
    if (!hash) return 0;
    std::uint64_t n = 0;
    // The search returns points of different types, so only fill points are counted; empty entries
    // are skipped.
    for (const auto& p : hash->findPoints(point, withRadius, true))
        if (p && p->pointType == kSketchPointTypeFill) ++n;
    return n;
}

}  // namespace qvx
