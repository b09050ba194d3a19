#pragma once
// A canvas view. The main canvas (the instance the drawing controller wires as its main view)
// shows the open drawing's scratch bitmap, which mirrors layer 0, and pulls the drawing tools'
// work onto the screen once a display frame; it also turns two-finger gestures into the page's
// zoom, turn and move, and forwards the strokes the overlay controller decides on to the
// drawing's active tool. The paper and layer-1 views (CanvasViews.h) are canvas views too.
//
// Frame loop (MainView.cpp): drawingActive(true) installs one display link on the main run
// loop; each frame takes at most one render rule from the active tool, composites it into the
// scratch bitmap and the layer, and marks only the rule's rect for display; drawRect blits just
// those pixels of the scratch bitmap with blend mode copy. A frame without work finalises an
// ended stroke.
//
// Transforms (MainView+Transform.cpp): the view's transform (about its centre) shows the zoom
// while a gesture runs; the cached transform (`activeTransform`) is what the last gesture or fix
// settled on, the base of the next gesture and the zoom handed to the drawing every frame.
//
// Strokes (MainView+Strokes.cpp): StrokeStart / Stroke / StrokeEnd, the finalisation, the
// eraser's tap, the stroke-end backup, the eyedropper and cross drawing.
//
// Ownership: the view tree owns the canvas views. The drawing is reached through the drawing
// block on every use and never kept (the controller owns it and swaps it). The controller and
// the sibling views are not owned: the controller outlives its views; siblings are held weakly.
// Main thread only, except the drawing queue.

#include "engine/model/QVXPoint.h"
#include "engine/model/TransformImageStroke.h"
#include "engine/tools/RenderStructure.h"
#include "platform/foundation/Color.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/AffineTransform.h"
#include "screen/canvas/CanvasProtocols.h"
#include "screen/canvas/MasterView.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace qvx {

class BitmapContext;
class DispatchQueue;
class DisplayLink;
class Drawing;
class PropertyAnimator;
class base_pencil;

class MainView : public MasterView, public CanvasTransformView {
public:
    // Answers the drawing to show; null while the controller swaps drawings.
    using DrawingBlock = std::function<Drawing*()>;
    using FinishedTransformBlock = std::function<void()>;

    static constexpr const char* kDrawingQueueLabel = "drawingQueue";
    // Gesture tuning.
    static constexpr double kEdgeInset = 10.0;        // touches nearer the edge are logged
    static constexpr double kMinPinchSpan = 50.0;     // closer fingers are ignored
    static constexpr std::size_t kTransformDelay = 5;  // moves a gesture transform is shown late
    static constexpr double kMaxZoom = 20.0;
    static constexpr double kTransformModeZoom = 0.5;  // a pinch below this from unzoomed
    static constexpr double kPushBackSeconds = 0.4;
    static constexpr double kZoomFixSeconds = 0.35;
    static constexpr double kZoomFixDamping = 0.95;
    static constexpr double kPaperRestSeconds = 0.25;
    static constexpr double kStylusStrokeRadius = 50.0;

    explicit MainView(Rect frame = {});
    ~MainView() override;

    // ------------------------------------------------------------------ the drawing and wiring

    void setGetDrawingBlock(DrawingBlock block) { getDrawingBlock_ = std::move(block); }
    const DrawingBlock& getDrawingBlock() const { return getDrawingBlock_; }
    // The block's answer; null without a block.
    Drawing* drawing() const;
    Drawing* getDrawing() const { return drawing(); }

    // Not owned; outlives the view (or is cleared first).
    void setController(CanvasController* controller) { controller_ = controller; }
    CanvasController* controller() const { return controller_; }
    // The layer-1 view and the paper view, whose transforms follow this view's while coupled.
    void setOtherView1(const std::shared_ptr<MainView>& v) { otherView1_ = v; }
    void setOtherView2(const std::shared_ptr<MainView>& v) { otherView2_ = v; }
    // The paper view that shares this view's transform lock.
    void setBackground(const std::shared_ptr<MainView>& v) { background_ = v; }
    std::shared_ptr<MainView> otherView1() const { return otherView1_.lock(); }
    std::shared_ptr<MainView> otherView2() const { return otherView2_.lock(); }
    std::shared_ptr<MainView> background() const { return background_.lock(); }

    int LayerIndex() const { return layerIndex_; }
    void setLayerIndex(int index) { layerIndex_ = index; }
    const std::shared_ptr<DispatchQueue>& DrawingQueue() const { return drawingQueue_; }

    const std::optional<Color>& currentColor() const { return currentColor_; }
    // Stores the colour and gives it to the drawing's sketch pencil, hard pencil and stylus pencil.
    void setCurrentColor(const Color& color);

    // ------------------------------------------------------------------ frame loop and blit

    // On: one display link on the main run loop calling redrawwrap (a second call keeps it).
    // Off: the link is removed and dropped.
    void drawingActive(bool on);
    bool isDrawingActive() const { return drawingActive_; }
    bool hasDisplayLink() const { return displaylink_ != nullptr; }

    // The display link's callback: the pause hook when no stroke runs, then one frame.
    void redrawwrap();
    // One frame: at most one render rule composited and its rect marked for display, or the
    // finalisation of an ended stroke.
    void redraw();
    // Called once a frame while no stroke runs; nothing here.
    virtual void handlePause() {}

    void drawRect(Rect dirty) override;
    // The bitmap this view shows (the drawing's scratch context).
    virtual BitmapContext* getScratchContext();

    // The canvas size without zoom.
    Size actualFrameSize() const;
    // Keeps the size, ignores the origin: the view's centre sits on its superview's origin.
    void setFrame(Rect frame) override;
    // setFrame with the transform set to identity for the duration (only the size counts).
    void setNativeFrame(Rect frame);
    // Clamps to the portrait screen size and makes it the frame's size; answers the clamped size.
    Size setNewTempFrameSize(Size size);
    // Empties the drawing (not undoable) and redisplays.
    void deleteCurrent();

    DidDrawRectHook didDrawRect() const { return didDrawRect_; }
    void setDidDrawRect(DidDrawRectHook hook) { didDrawRect_ = hook; }
    bool needsClear() const { return needsClear_; }
    void setNeedsClear(bool on) { needsClear_ = on; }
    // Marks the rect for display.
    void redrawSelector(Rect r) { setNeedsDisplayInRect(r); }

    bool canBecomeFirstResponder() const override { return true; }
    bool locationIsToolBar(Point) const { return false; }
    void hide() {}
    void defaultsChanged() {}

    // ------------------------------------------------------------------ transforms

    const AffineTransform& GetCachedTransform() const { return activeTransform_; }
    // Posts "transformchanged" (this view as object) when the transform really changes.
    void setTransform(const AffineTransform& t);
    // Ignored while locked; marks the drawing's working index stale and passes the transform
    // to the coupled views.
    void setTransformWithoutNotification(const AffineTransform& t);
    // The plain view transform: no lock, no coupling, no notification.
    void setTransformNative(const AffineTransform& t) { View::setTransform(t); }
    void syncCacheTransformToActiveTransform() { activeTransform_ = transform(); }
    // Locks the transform and caches it (the paper view too when it is coupled).
    void cacheActiveTransform();

    bool transformLocked() const { return transformLocked_; }
    // Also locks or unlocks the paper view.
    void setTransformLocked(bool locked);
    bool transformsCoupled() const { return transformsCoupled_; }
    void setTransformsCoupled(bool on) { transformsCoupled_ = on; }
    bool BackgroundTransformCoupled() const { return backgroundTransformCoupled_; }
    void setBackgroundTransformCoupled(bool on) { backgroundTransformCoupled_ = on; }

    double getActualZoom() const { return transform().a; }
    double getActiveZoom() const { return activeTransform_.a; }
    // Where the canvas lies on the screen, in screen points.
    Rect getZoomRect() const;
    bool zoomNeedsFixing() const;
    bool checkEnterTransformMode() const;
    void pushZoomToNeutral();
    void pushbackzoom();
    void potentiallyFixZoom();
    void fixZoom(bool animated = true);
    bool fixingZoom() const { return fixingZoom_; }
    bool ignoreTouches() const { return ignoreTouches_; }
    bool transformingBegan() const { return transformingBegan_; }
    std::size_t transformCacheCount() const { return transformCache_.size(); }

    // Back to showing the drawing through the view transform (frame loop restarted).
    void configureForZooming();
    void commitTransform();
    void cancelTransform(double duration, std::function<void(bool)> completion = {});
    void neutralizeTransform(double duration, std::function<void(bool)> completion = {});

    void setFinishedTransformBlock(FinishedTransformBlock block) { finishedTransformBlock_ = std::move(block); }

    // Two-finger gestures, with touch locations read in `onView`'s coordinates.
    void touchesBeganOnView(const TouchSet& touches, const Event* event, const View* onView);
    void touchesMovedOnView(const TouchSet& touches, const Event* event, const View* onView);
    void touchesEndedOnView(const TouchSet& touches, const Event* event, const View* onView);
    void touchesCancelledOnView(const TouchSet& touches, const Event* event, const View* onView);
    void touchesBegan(const TouchSet& touches, const Event* event) override;

    // The similarity (or translation) the touches made since they began, about the centre of
    // `onView`'s bounds; identity without touches or begin points.
    AffineTransform incrementalTransformWithTouches(const TouchSet& touches, bool lockRotate, const View* onView) const;
    // The delay line: answers the transform to show for `t`.
    AffineTransform AddTransform(const AffineTransform& t);

    // CanvasTransformView: what an undoable page transform reads of this view.
    AffineTransform viewTransform() const override { return transform(); }
    Point viewAnchorPoint() const override { return anchorPoint(); }

    // ------------------------------------------------------------------ strokes

    // The stroke calls of the overlay controller. The sample is prepared in place.
    void StrokeStart(QVXPoint* sample);
    void Stroke(QVXPoint* sample);
    void StrokeEnd(QVXPoint* sample);
    // From the frame loop once the ended stroke's last rule is on screen.
    void StrokeFinalize(QVXPoint* sample);
    // An eraser tap.
    void handleTap(QVXPoint* sample);
    // Prepares a sample with the tool of the last stroke start.
    void HandleQVXPoint(QVXPoint* sample);
    // Writes the drawing and its thumbnail on the main queue with the frame loop off.
    void backupImage();

    bool isDrawing() const { return isDrawing_; }
    bool readyToFinalize() const { return readyToFinalize_; }
    const std::shared_ptr<base_pencil>& activeTool() const { return activeTool_; }

    void setColor(const Color& color);
    double getPencilRadius() const;
    double getPencilRotation() const;
    double getEraserRadius() const;
    double getEraserRotation() const;

    // Eyedropper.
    void colorCircleStartedTracking();
    void colorCircleStoppedTracking();
    std::optional<Color> getPixelColorAtLocation(Point p, bool activeLayer) const;
    const BitmapContext* pixelChecker() const { return pixelChecker_.get(); }

    void setCrossDrawing(bool on);
    bool crossDrawing() const { return !clearhash_; }
    bool eraserSelected() const;
    bool willArchive() const;

    // The overlay view's debug and export menu items.
    void drawBox();
    void exportLayer();

    // How many frames composited a rule (diagnostics, tests).
    std::uint64_t compositedFrames() const { return compositedFrames_; }

private:
    void initDisptach();
    std::shared_ptr<MainView> selfRef();
    std::vector<std::shared_ptr<View>> transformViews();
    std::vector<std::shared_ptr<View>> paperViews();
    void animatePaperToRest();
    void updateOriginalTransformForTouches(const TouchSet& touches, bool lockRotate, const View* onView);
    void endGesture(const TouchSet& touches, bool cancelled, const View* onView);
    void touchesDone();
    void handleZoomHints();
    PropertyAnimator& getZoomAnimator();
    void runFinishedTransformBlock();
    void zoomFixEnded();
    void rebuildScratchForIdentity();
    void prepare(base_pencil& tool, QVXPoint& sample);
    void runBackup();

    DrawingBlock getDrawingBlock_;
    CanvasController* controller_ = nullptr;  // not owned; outlives the view
    std::weak_ptr<MainView> otherView1_;
    std::weak_ptr<MainView> otherView2_;
    std::weak_ptr<MainView> background_;

    std::unique_ptr<DisplayLink> displaylink_;
    bool drawingActive_ = false;
    std::shared_ptr<DispatchQueue> drawingQueue_;
    int layerIndex_ = 0;
    bool needsClear_ = false;
    DidDrawRectHook didDrawRect_ = DidDrawRectHook::None;
    std::optional<Color> currentColor_;
    ObserverToken defaultsObserver_;
    std::uint64_t compositedFrames_ = 0;

    // Transforms.
    AffineTransform activeTransform_;
    bool transformLocked_ = false;
    bool transformsCoupled_ = false;
    bool backgroundTransformCoupled_ = false;
    std::map<std::uint64_t, Point> touchBeginPoints_;  // by touch identifier
    std::deque<AffineTransform> transformCache_;       // newest first
    bool ignoreTouches_ = false;
    bool transformingBegan_ = false;
    bool fixingZoom_ = false;
    std::unique_ptr<PropertyAnimator> zoomFixAnimator_;
    FinishedTransformBlock finishedTransformBlock_;

    // Strokes.
    std::shared_ptr<base_pencil> activeTool_;
    bool isDrawing_ = false;
    bool readyToFinalize_ = false;
    QVXPoint lastPoint_;
    bool clearhash_ = false;
    std::unique_ptr<BitmapContext> pixelChecker_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for queued work
};

}  // namespace qvx
