#pragma once
// The drawing screen's controller. It owns the drawing library and the one open drawing, opens
// the first drawing at launch, switches drawings, hands the canvas views and the drawing the
// blocks through which they reach each other, and saves the drawing, its thumbnail and the
// library (drawingViewController+Load.cpp); it fits the canvas to the drawing and keeps the page
// upright while the interface turns (drawingViewController+Fit.cpp); and it runs the canvas
// hooks: the views it makes, the zoom configurations, stroke and undo forwarding and the paper
// colour (drawingViewController.cpp).
//
// A drawing file that exists but cannot be decoded is never written over: it is renamed to
// "damaged_screen_data_<UUID>" (kept beside the others in Documents), its record leaves the
// library, the log says so, and the next drawing of the library is opened instead.
//
// Ownership: the library is shared with the drawings' token blocks (they hold it weakly); the
// open drawing is owned here and handed to the library's disposeOfDrawing when replaced. The
// canvas views are made by loadView and owned by the view tree (and shared here); the other
// outlets are objects of the main interface file that live as long as the app (raw pointers). The blocks capture this controller, never the drawing. Main thread only; the
// asynchronous save works on a snapshot of the drawing.

#include "engine/model/Drawing.h"
#include "engine/storage/DrawingManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ViewController.h"
#include "screen/canvas/CanvasProtocols.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvx {

class BackgroundView;
class MainView;
class MasterView;
class MiddleView;
class View;
class Window;

class drawingViewController : public ViewController, public CanvasController {
public:
    static constexpr const char* kClassName = "drawingViewController";
    // The renamed undecodable drawing file: this prefix, then the data file's name.
    static constexpr const char* kDamagedPrefix = "damaged_";
    static constexpr double kPhoneThumbHeight = 150;
    static constexpr double kTabletThumbHeight = 200;
    static constexpr double kFocusCircleSide = 250;
    static constexpr double kFadeSeconds = 0.25;
    static constexpr double kNeutralizeSeconds = 0.75;

    drawingViewController();
    ~drawingViewController() override;

    // ------------------------------------------------------------------ views (canvas hooks)

    // Makes the root view (MasterView), the canvas container as its first subview and the
    // paper, layer-1 and main canvas views inside it.
    void loadView() override;
    void viewDidLoad() override;
    MainView* mainView() const;
    std::shared_ptr<MainView> mainViewRef() const;
    MainView* middleView() const;
    MainView* backgroundView() const;
    // The canvas view that takes strokes (the main canvas in this build).
    MainView* getActiveView() const;
    // The container of the three canvas views (the root view's first subview), or null.
    View* canvasContainer() const;
    MasterView* masterView() const { return root_.get(); }

    // ------------------------------------------------------------------ the library and drawing

    DrawingManager& drawing_manager() { return *drawing_manager_; }
    const std::shared_ptr<DrawingManager>& drawingManagerRef() const { return drawing_manager_; }
    Drawing* drawing() const { return drawing_.get(); }
    // Replaces the open drawing without the library (tests of the canvas hooks).
    void setDrawing(std::unique_ptr<Drawing> drawing);
    std::unique_ptr<Drawing> takeDrawing();

    // The first drawing: `uuid` (nothing for an empty library) unless the last launch died
    // while loading; the frame loop is turned on and the load marked finished. A drawing file
    // that cannot be decoded is set aside and the next drawing of the library is tried.
    void finalizeLoad(const std::optional<std::string>& uuid);
    // Switches to the drawing of `uuid` and answers it (the open one when it is already open,
    // or when its file cannot be decoded). The caller fits the canvas.
    Drawing* loadDrawing(const std::string& uuid);
    // The drawing stored for `uuid`, read from its file with its blocks and record values (a
    // second object when it is the open drawing and SkipCheck is true; null for the open
    // drawing without SkipCheck, which is never handed out twice: it gets a fresh transform
    // block and stays reachable through drawing()). A missing file gives a new drawing under
    // the UUID; an undecodable one is set aside and answers null.
    std::unique_ptr<Drawing> getDrawing(const std::string& uuid, bool SkipCheck);
    // Whether `d` was stored upside down relative to the canvas (a legacy orientation becomes
    // its record's rotation first).
    bool shouldInvertDrawing(Drawing& d);
    // Turns the drawing's picture and working points by 180 degrees about `view`.
    void invertDrawing(Drawing& d, const View& view);

    // ------------------------------------------------------------------ saving

    // Nothing unless the drawing is dirty or `force`; the library first when WriteManager.
    void archiveData(bool force, int Orientation, bool Async, bool WriteThumb, bool WriteManager);
    void internalArchive(bool async, bool WriteThumb);
    void archiveDrawingManager(int orientation);
    // Writes the thumbnail PNG of the open drawing (`image`: its flattened picture).
    bool writeThumbImage(const ImageRef& image);
    // Blocks until the asynchronous saves started here have written their files.
    void waitForPendingSaves();
    // The thumbnail size for the main canvas's bounds.
    static Size thumbnailSize(Size canvasBounds, bool phone);
    void didReceiveMemoryWarning();

    // ------------------------------------------------------------------ canvas fit and orientation

    // The canvas size for a layer size on a screen (portrait points and pixels).
    static Size fittedCanvasSize(Size layer, Size screenPoints, Size screenPixels);
    void handleViewSize(Drawing& d);
    // The canvas container's rotation in radians (float precision).
    double viewRotation() const;
    void handleOrientationDidChange();
    int last_good_orientation() const { return last_good_orientation_; }
    int initialOrientation() const { return initialOrientation_; }
    bool transitioned() const { return transitioned_; }
    void viewWillLayoutSubviews() override;
    void viewWillTransitionToSize(Size size) override;
    // A size transition whose rotation is `deltaAngle` radians: the container turns the other
    // way, lands on a whole quarter turn, and the orientation change is handled.
    void transitionByAngle(double deltaAngle);
    // The interface orientation the first layout reads (1..4).
    void setInterfaceOrientation(int orientation) { interfaceOrientation_ = orientation; }
    bool shouldAutorotate() const override { return viewLoaded_; }
    unsigned supportedInterfaceOrientations() const override;
    bool prefersStatusBarHidden() const override;

    // ------------------------------------------------------------------ canvas hooks

    bool performDidDrawRect(MainView& view, DidDrawRectHook hook) override;
    void didDrawRect2();
    void fadein();
    void freeGallery() override;
    bool configureForDrawing();
    void configureForZooming();
    bool checkEnterTransformMode() const;
    void neutralizeZoom(std::function<void(bool)> completion);
    void resetZoom();
    bool isConfiguredForDrawing() const;
    void DrawingStrokeStart();
    void Stroke(QVXPoint* sample);
    void clearPredicted();
    void commitPredicted();
    bool undoAvailable() const;
    bool redoAvailable() const;
    bool undoLastStroke();
    void redoLastStroke();
    void threetapHandler();
    void requestMenu();
    void menuRequested(const Notification& note);
    void setHardPencilActive();
    void setSoftPencilActive();
    std::optional<Color> getBackgroundColor() const;
    void backgroundColorDidChange(const Color& color);
    void setBackgoundColor(const Color& color);
    void setBackgroundImage(ImageRef image);
    std::optional<Color> getPencilColor() const;
    // Set by the main canvas after a zoom fix; run once by configureForDrawing.
    std::function<Size(MainView&)> changeFrameSizeBlock_;

    // ------------------------------------------------------------------ outlets

    bool setOutlet(const std::string& name, InterfaceObject* target) override;
    ViewController* overlayController() const { return overlayController_; }
    void setOverlayController(ViewController* c) { overlayController_ = c; }
    ViewController* infoController() const { return infoController_; }
    // The focus circle and the tool tray (not owned; null until their screens exist).
    View* hockyPuck() const { return hockyPuck_; }
    void setHockyPuck(View* v) { hockyPuck_ = v; }
    View* hoverView() const { return hoverView_; }
    void setHoverView(View* v) { hoverView_ = v; }
    bool galleryDirty() const { return galleryDirty_; }
    void setGalleryDirty(bool on) { galleryDirty_ = on; }
    // The block the canvas views and the focus circle reach the open drawing through.
    std::function<Drawing*()> drawingBlock();

private:
    void installDrawingBlocks();
    // The library's part of viewDidLoad: observers, orientation, the first spinner stop.
    void finishViewSetUp();
    void doaddobservers();
    TokenBlock tokenBlock();
    TransformBlock transformBlockFor(MainView* view);
    // Reads a data file; an existing file that does not decode is set aside and answers null
    // with *damaged set.
    std::unique_ptr<Drawing> readDrawingFile(const std::string& uuid, bool* damaged);
    void setAsideDamagedDrawing(const std::string& uuid, const std::string& error);

    // Canvas views (made by loadView; the view tree owns them too).
    std::shared_ptr<MasterView> root_;
    std::shared_ptr<View> container_;
    std::shared_ptr<BackgroundView> background_;
    std::shared_ptr<MiddleView> middle_;
    std::shared_ptr<MainView> main_;
    MainView* activeView_ = nullptr;  // one of the views above
    ObserverToken strokeStartObserver_;

    // Read when the controller is made: the library file of Documents, or an empty library.
    static std::shared_ptr<DrawingManager> readLibrary();
    std::shared_ptr<DrawingManager> drawing_manager_ = readLibrary();
    std::unique_ptr<Drawing> drawing_;
    int last_good_orientation_ = 0;
    int initialOrientation_ = 1;
    int interfaceOrientation_ = 1;
    bool transitioned_ = false;
    double deltaAngle_ = 0;
    bool galleryDirty_ = false;
    bool viewLoaded_ = false;
    double lastMemoryWarning_ = -1;
    std::vector<ObserverToken> observers_;
    // Asynchronous saves under way: each flag turns true once its file is written.
    std::vector<std::shared_ptr<std::atomic<bool>>> pendingSaves_;

    // Outlets (not owned; objects of the main interface file, alive as long as the app).
    Window* window_ = nullptr;
    View* hoverView_ = nullptr;
    View* hockyPuck_ = nullptr;
    ViewController* overlayController_ = nullptr;
    ViewController* infoController_ = nullptr;
};

// Registers the drawing screen's classes with the interface loader ("drawingViewController",
// "MasterView"). Idempotent.
void registerDrawingScreenClasses();

}  // namespace qvx
