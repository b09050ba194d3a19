/*
 * Builds the stack of three canvas views and turns stroke, undo, zoom and colour requests into
 * calls on the open drawing and the main canvas. loadView makes the views and viewDidLoad then
 * wires them together. A stroke-start notification picks the active view and runs
 * configureForDrawing, which carries the current zoom over into the drawing's scratch context;
 * samples then go through Stroke to that view. Undo and redo first put the view back into its
 * zooming configuration and only then change the drawing. The drawing may be null at nearly any
 * time, so the methods check it before use.
 */
#include "screen/canvas/drawingViewController.h"

#include "engine/model/Drawing.h"
#include "engine/model/LayerManager.h"
#include "engine/model/SpatialHash.h"
#include "engine/services/NotificationNames.h"
#include "engine/services/QVXMessage.h"
#include "engine/services/QuorvixActions.h"
#include "engine/services/QuorvixStateManager.h"
#include "engine/services/SettingsKeys.h"
#include "engine/services/GeometryHelpers.h"
#include "engine/services/UtilClass.h"
#include "engine/tools/base_pencil.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/RectMath.h"
#include "platform/ui/Screen.h"
#include "screen/canvas/CanvasAnimator.h"
#include "screen/canvas/CanvasViews.h"
#include "screen/canvas/MasterView.h"

namespace qvx {

namespace {

constexpr int kActionRedo = 34;                 // "ProgramAction_Redo"
constexpr int kActionUndoPencilStroke = 58;     // "ProgramAction_UndoPencilStroke"
constexpr int kActionUndoEraserStroke = 59;     // "ProgramAction_UndoEraserStroke"
constexpr int kActionUndoViaGesture = 63;       // "QuorvixAction_UndoViaGesture"

QuorvixStateManager& appState() { return QuorvixStateManager::globalState(); }

}  // namespace

drawingViewController::drawingViewController() {
    // Registered in the constructor, so a stroke start may come before loadView. The views are
    // null then, and configureForDrawing answers false without doing anything.
    strokeStartObserver_ = NotificationCenter::defaultCenter().addObserver(
        notifications::kDrawingStrokeStart, [this](const Notification&) { DrawingStrokeStart(); });
}

drawingViewController::~drawingViewController() {
    // The observer goes first, so no stroke start can reach the controller while its views are
    // being unhooked.
    strokeStartObserver_.reset();
    // The views may outlive this controller inside a caller's references; they must not reach
    // back into it or its drawing.
    for (MainView* v : {static_cast<MainView*>(main_.get()), static_cast<MainView*>(middle_.get()),
                        static_cast<MainView*>(background_.get())}) {
        if (!v) continue;
        v->setGetDrawingBlock({});
        v->setController(nullptr);
        v->drawingActive(false);
    }
}

void drawingViewController::loadView() {
    const Rect screen = Screen::main().bounds();
    const double W = screen.size.width, H = screen.size.height;
    root_ = View::make<MasterView>(screen);
    // A container without a size: its origin is its centre, which sits on the middle of the
    // screen, and the canvas views centre on it (and turn with it).
    container_ = View::make<View>(makeRect(W / 2.0, H / 2.0, 0, 0));
    // Must be the root's first subview, because canvasContainer() answers whatever stands first.
    root_->addSubview(container_);
    background_ = View::make<BackgroundView>();
    middle_ = View::make<MiddleView>();
    main_ = View::make<MainView>();
    // Added from bottom to top: the paper, the middle view, then the main canvas above both.
    // Changing the order changes what covers what.
    for (const std::shared_ptr<MainView>& v :
         {std::static_pointer_cast<MainView>(background_), std::static_pointer_cast<MainView>(middle_), main_}) {
        v->setFrame(makeRect(0, 0, W, H));
        container_->addSubview(v);
    }
    setView(root_);
}

void drawingViewController::viewDidLoad() {
    // Without a main view the set-up stops here, before finishViewSetUp, so viewLoaded_ stays
    // false and the screen remains portrait only.
    if (!main_) return;
    main_->setController(this);
    main_->setOtherView1(middle_);
    main_->setOtherView2(background_);
    main_->setBackground(background_);
    main_->setLayerIndex(0);
    // Fills the cached transform that the transform blocks and configureForDrawing read later.
    main_->cacheActiveTransform();
    if (background_) background_->syncCacheTransformToActiveTransform();
    installDrawingBlocks();
    finishViewSetUp();
}

void drawingViewController::installDrawingBlocks() {
    // The views ask for the drawing on every use; the controller outlives them (see ~).
    auto block = [this]() -> Drawing* { return drawing_.get(); };
    for (MainView* v : {static_cast<MainView*>(main_.get()), static_cast<MainView*>(middle_.get()),
                        static_cast<MainView*>(background_.get())}) {
        if (v) v->setGetDrawingBlock(block);
    }
}

// The previous drawing is destroyed here and does not pass through the library. No blocks are set
// on the new one; configureForDrawing adds a transform block if it finds none.
void drawingViewController::setDrawing(std::unique_ptr<Drawing> drawing) {
    drawing_ = std::move(drawing);
    if (middle_) middle_->setNeedsDisplay();
    if (background_) background_->setNeedsDisplay();
    if (main_) main_->setNeedsDisplay();
}

// Leaves drawing_ null, so the views' blocks answer null until another drawing is set.
std::unique_ptr<Drawing> drawingViewController::takeDrawing() { return std::move(drawing_); }

MainView* drawingViewController::mainView() const { return main_.get(); }
std::shared_ptr<MainView> drawingViewController::mainViewRef() const { return main_; }

MainView* drawingViewController::getActiveView() const { return main_.get(); }

// ---------------------------------------------------------------------------- draw hooks

bool drawingViewController::performDidDrawRect(MainView&, DidDrawRectHook hook) {
    // True means the hook was known and has run. Both hooks set the main view's hook back to None,
    // so each runs once per request and not after every draw.
    switch (hook) {
    case DidDrawRectHook::didDrawRect2: didDrawRect2(); return true;
    case DidDrawRectHook::fadein: fadein(); return true;
    default: return false;
    }
}

void drawingViewController::didDrawRect2() {
    if (main_) main_->setDidDrawRect(DidDrawRectHook::None);
}

void drawingViewController::fadein() {
    AnimationOptions o;
    o.duration = kFadeSeconds;
    for (const std::shared_ptr<View>& v : {std::static_pointer_cast<View>(background_), std::static_pointer_cast<View>(main_),
                                           std::static_pointer_cast<View>(middle_)}) {
        if (!v) continue;
        std::weak_ptr<View> weak = v;
        CanvasAnimator::animate(o, {v}, [weak] {
            if (auto s = weak.lock()) s->setAlpha(1.0);
        });
    }
    if (main_) main_->setDidDrawRect(DidDrawRectHook::None);
}

// Only moves the app state back to waiting for drawing: nothing is released here and galleryDirty_
// keeps its value.
void drawingViewController::freeGallery() { appState().setState(QVXState_DrawingWaiting); }

// ---------------------------------------------------------------------------- configurations

bool drawingViewController::configureForDrawing() {
    // Turns a zoomed view into one ready for strokes, by rebuilding the scratch context through
    // the inverse of the view's transform. Answers false, with the view untouched, when there is
    // no active view or its transform is already the identity.
    Drawing* d = drawing_.get();
    if (d && !d->getTransformBlock()) {
        std::weak_ptr<MainView> weak = main_;
        d->setGetTransformBlock([weak] {
            auto v = weak.lock();
            return v ? v->GetCachedTransform() : AffineTransform{0, 0, 0, 0, 0, 0};
        });
    }
    MainView* v = getActiveView();
    if (!v || v->transform().isIdentity()) return false;
    v->setTransformsCoupled(false);
    v->setBackgroundTransformCoupled(false);
    v->drawingActive(false);
    // Taken before the transform is reset below, as the scratch context has to be built for the
    // zoom the user was looking at.
    const AffineTransform c = v->GetCachedTransform();
    AffineTransform I = c.inverted();
    // Only a view zoomed in, or one shown from the gallery, goes back to the identity. At a zoom
    // of 0.5 outside the gallery the transform stays in place.
    if (v->getActiveZoom() > 1.0 || appState().getState() == QVXState_ViewingGallery) {
        v->setTransformWithoutNotification(AffineTransform::identity());
    }
    if (changeFrameSizeBlock_) {
        // Moved out and cleared before the call, so it runs once, and a new block set during the
        // call is not wiped afterwards.
        auto block = std::move(changeFrameSizeBlock_);
        changeFrameSizeBlock_ = nullptr;
        (void)block(*v);
    }
    if (d) {
        // Only the translation is scaled, since the other four terms are plain ratios without a
        // unit: with a factor of 2, a tx of -30 becomes -60. The factor is read after the frame
        // size block has run, because that block may change the frame it is measured from.
        const double s = d->getScaleFactor(v->actualFrameSize());
        I.tx *= s;
        I.ty *= s;
    }
    v->setTransformLocked(false);
    if (d) {
        BitmapContext* layer0 = d->layer_manager() ? d->layer_manager()->getContextForLayer(0) : nullptr;
        if (d->zoom() < 1.0) {
            d->buildScratchContextZoomedOut(I, layer0);
        } else if (layer0 && d->getScratchContext()) {
            // The window is set before the context is built and uses the already scaled transform.
            // layer_manager() needs no check here, because layer0 came from it and is not null.
            d->setScratchRectWindow(Drawing::calcScratchRectWindow(getContextSize(d->getScratchContext()),
                                                                   d->layer_manager()->getLayerSize(), I.inverted()));
            d->buildPrimaryScratchContext(I, layer0);
        }
    }
    // Set before the redraw is requested, so the draw that follows finds the hook in place.
    v->setDidDrawRect(DidDrawRectHook::didDrawRect2);
    v->setNeedsDisplay();
    v->drawingActive(true);
    v->setTransformLocked(true);
    appState().setState(QVXState_DrawingWaiting);
    return true;
}

void drawingViewController::configureForZooming() {
    if (MainView* v = getActiveView()) v->configureForZooming();
}

bool drawingViewController::checkEnterTransformMode() const { return main_ && main_->checkEnterTransformMode(); }

void drawingViewController::neutralizeZoom(std::function<void(bool)> completion) {
    // The completion goes to the main view alone, so it is not called twice; without a main view
    // it is dropped uncalled.
    if (main_) main_->neutralizeTransform(kNeutralizeSeconds, std::move(completion));
    if (background_) background_->neutralizeTransform(kNeutralizeSeconds);
}

void drawingViewController::resetZoom() {
    if (main_) main_->cancelTransform(kNeutralizeSeconds);
    if (background_) background_->cancelTransform(kNeutralizeSeconds);
}

bool drawingViewController::isConfiguredForDrawing() const { return main_ && main_->transform().isIdentity(); }

// ---------------------------------------------------------------------------- strokes and edits

void drawingViewController::DrawingStrokeStart() {
    // Fixed at the start of the stroke: Stroke, undo and redo use this view from then on.
    activeView_ = getActiveView();
    for (MainView* v : {static_cast<MainView*>(background_.get()), static_cast<MainView*>(main_.get()),
                        static_cast<MainView*>(middle_.get())}) {
        // configureForDrawing resets the transform before its own unlock, so the locks are opened
        // here first.
        if (v) v->setTransformLocked(false);
    }
    configureForDrawing();
}

void drawingViewController::Stroke(QVXPoint* sample) {
    // Samples are dropped until a first stroke start has chosen a view.
    if (!sample || !activeView_) return;
    // The view gets a copy, so whatever it changes in the sample does not reach the caller's.
    QVXPoint copy = *sample;
    activeView_->Stroke(&copy);
}

// Predicted points are flushed from both the hash and the active tool, whereas commitPredicted
// below concerns the hash alone.
void drawingViewController::clearPredicted() {
    Drawing* d = drawing_.get();
    if (!d) return;
    if (SpatialHash* h = d->hash()) h->flushPredicted();
    if (ToolRef tool = d->active_tool()) tool->flushPredicted();
}

void drawingViewController::commitPredicted() {
    if (Drawing* d = drawing_.get()) {
        if (SpatialHash* h = d->hash()) h->commitPredicted();
    }
}

bool drawingViewController::undoAvailable() const { return drawing_ && drawing_->undoAvailable(); }
bool drawingViewController::redoAvailable() const { return drawing_ && drawing_->redoAvailable(); }

// The view is put into its zooming configuration before the drawing changes, and
// configureForDrawing runs afterwards so a zoomed view gets its scratch context from the changed
// layer. These view steps run even when there was nothing to undo; only the broadcast depends on
// the result.
bool drawingViewController::undoLastStroke() {
    MainView* v = activeView_ ? activeView_ : getActiveView();
    if (v) v->configureForZooming();
    const bool undone = drawing_ && drawing_->undo();
    if (main_) main_->setNeedsDisplay();
    configureForDrawing();
    freeGallery();
    if (undone) {
        // The tool is read after the undo, so the action reported follows the tool active now: 59
        // for an eraser, 58 for any other or none.
        ToolRef tool = drawing_ ? drawing_->active_tool() : nullptr;
        QVXMessage::BroadcastQuorvixActionOccurred(tool && tool->isEraser() ? kActionUndoEraserStroke
                                                                            : kActionUndoPencilStroke);
    }
    return undone;
}

void drawingViewController::redoLastStroke() {
    if (!redoAvailable()) return;
    MainView* v = activeView_ ? activeView_ : getActiveView();
    if (v) v->configureForZooming();
    drawing_->redo();
    if (main_) main_->setNeedsDisplay();
    // Must come before the state change below: it sets the waiting state and would otherwise
    // overwrite the zooming one.
    freeGallery();
    // Redo leaves the page configured for zooming until the next stroke start bakes the zoom
    // in, and the app state says so.
    if (v) appState().setState(QVXState_ZoomingAvailable);
    QVXMessage::BroadcastQuorvixActionOccurred(kActionRedo);
}

void drawingViewController::threetapHandler() {
    if (!UtilClass::getDefaultBool(settings::kThreeFingerTapGesture)) return;
    // Counted before the undo is tried, so a gesture with nothing to undo counts as well.
    QuorvixActions::incrementAction(kActionUndoViaGesture);
    undoLastStroke();
}

void drawingViewController::requestMenu() {
    // Delayed calls on the main canvas and the stroke in progress are cancelled before the menu is
    // asked for, so neither carries on beneath it.
    if (main_) RunLoop::main().cancelPerforms(main_.get());
    if (drawing_) drawing_->cancelStrokeInProgress();
    QVXMessage::RequestMenu(true);
    QVXMessage::RequestStopSpinner();
}

// Takes at most two tools off. With the eraser on top of another tool above the hard pencil, the
// first pop removes the eraser and the second the tool below it; if the hard pencil shows after
// the first, the second is skipped.
void drawingViewController::setHardPencilActive() {
    Drawing* d = drawing_.get();
    if (!d) return;
    if (d->active_tool() && d->active_tool() == d->eraser()) d->popTool();
    if (d->active_tool() != d->hardpencil()) d->popTool();
}

void drawingViewController::setSoftPencilActive() {
    Drawing* d = drawing_.get();
    // Only an active eraser is popped, and the tool beneath it becomes active; with any other tool
    // nothing changes.
    if (d && d->active_tool() && d->active_tool() == d->eraser()) d->popTool();
}

// ---------------------------------------------------------------------------- paper and colours

std::optional<Color> drawingViewController::getBackgroundColor() const {
    return drawing_ ? drawing_->backgroundColor() : std::nullopt;
}

// Stores the colour in the drawing as well as on the root view. loadDrawing calls
// setBackgoundColor directly instead, as its colour comes from the drawing in the first place.
void drawingViewController::backgroundColorDidChange(const Color& color) {
    setBackgoundColor(color);
    if (drawing_) drawing_->setBackgroundColor(color);
    if (background_) background_->setNeedsDisplay();
}

void drawingViewController::setBackgoundColor(const Color& color) {
    if (!root_) return;
    AnimationOptions o;
    o.duration = kFadeSeconds;
    // The animation holds the root view weakly, so a block that runs after the view is gone does
    // nothing.
    std::weak_ptr<MasterView> weak = root_;
    CanvasAnimator::animate(o, {root_}, [weak, color] {
        if (auto r = weak.lock()) r->setBackgroundColor(color);
    });
    root_->setNeedsDisplay();
}

void drawingViewController::setBackgroundImage(ImageRef image) {
    if (drawing_) drawing_->setBackgroundImage(std::move(image));
    if (background_) background_->setNeedsDisplay();
}

std::optional<Color> drawingViewController::getPencilColor() const {
    ToolRef tool = drawing_ ? drawing_->active_tool() : nullptr;
    return tool ? tool->drawColor() : std::nullopt;
}

}  // namespace qvx
