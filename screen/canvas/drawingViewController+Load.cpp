// The drawing controller's library half: reading the library, opening the first drawing,
// switching drawings, the upside-down check, and the saves of the drawing, its thumbnail and
// the library.

#include "screen/canvas/drawingViewController.h"

#include "engine/model/DrawingArchive.h"
#include "engine/model/Layer.h"
#include "engine/model/LayerManager.h"
#include "engine/model/SpatialHash.h"
#include "engine/services/DeviceProfile.h"
#include "engine/services/NotificationNames.h"
#include "engine/services/QVXMessage.h"
#include "engine/services/QuorvixStateManager.h"
#include "engine/services/UtilClass.h"
#include "engine/storage/IOManager.h"
#include "engine/tools/base_pencil.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Png.h"
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/Window.h"
#include "screen/canvas/CanvasViews.h"
#include "screen/canvas/DrawingScreenPanels.h"
#include "screen/canvas/MasterView.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <thread>

namespace qvx {

namespace {

constexpr const char* kLogLibraryError = "Could not unarchive Drawing manager. Error: %s";
constexpr const char* kLogDrawingError = "Could not unarchive Drawing. Error: %s";

// Legacy orientation (1..6) of old archives to the rotation they meant.
std::optional<double> legacyOrientationToRotation(std::int64_t o) {
    switch (o) {
    case 1: return 0.0;
    case 2: return std::numbers::pi;
    case 3: return -std::numbers::pi / 2;
    case 4: return std::numbers::pi / 2;
    // Values 5 and 6 carried no turn of their own and fall back to upright.
    case 5:
    case 6: return 0.0;
    // Anything outside 1..6 answers nothing, so shouldInvertDrawing keeps the rotation the drawing
    // itself carries.
    default: return std::nullopt;
    }
}

// Reversing the whole row-by-row buffer turns the picture by 180 degrees: the pixel at (x, y)
// lands at (width-1-x, height-1-y). In a 3 by 2 image, index 0 (top left) swaps with index 5
// (bottom right). Width and height stay as they were, which would not hold for a quarter turn.
ImageRef rotated180(const Image& image) {
    std::vector<PixelWord> px = image.copyPixels();
    std::reverse(px.begin(), px.end());
    return Image::make(image.width(), image.height(), std::move(px), image.scale());
}

}  // namespace

// Runs as the initializer of drawing_manager_, before the constructor body. It must never answer
// null, because the other methods use drawing_manager_ without a check; a failed read therefore
// gives an empty library and a log line.
std::shared_ptr<DrawingManager> drawingViewController::readLibrary() {
    std::string error;
    std::shared_ptr<DrawingManager> library = DrawingManager::loadLibrary(&error);
    if (!error.empty()) logLine(kLogLibraryError, error.c_str());
    return library ? library : std::make_shared<DrawingManager>();
}

MainView* drawingViewController::middleView() const { return middle_.get(); }
MainView* drawingViewController::backgroundView() const { return background_.get(); }

// Relies on loadView adding the container before any other subview of the root; a view placed in
// front of it in that list would be answered instead.
View* drawingViewController::canvasContainer() const {
    if (!root_ || root_->subviews().empty()) return nullptr;
    return root_->subviews().front().get();
}

// Answers whether the name was bound. Both spellings of the overlay controller's name fill the
// same field, and names not listed here go to the base class.
bool drawingViewController::setOutlet(const std::string& name, InterfaceObject* target) {
    if (name == "window") return bindOutlet(window_, target);
    if (name == "overlayController" || name == "OverLayController") return bindOutlet(overlayController_, target);
    if (name == "infoController") return bindOutlet(infoController_, target);
    if (name == "hoverView") return bindOutlet(hoverView_, target);
    if (name == "hockyPuck") return bindOutlet(hockyPuck_, target);
    return ViewController::setOutlet(name, target);
}

std::function<Drawing*()> drawingViewController::drawingBlock() {
    return [this]() -> Drawing* { return drawing_.get(); };
}

// The record is looked up by UUID on each call, so a drawing never holds on to a record that has
// since left the library. Once the library is gone the block answers null, and callers must expect
// that.
TokenBlock drawingViewController::tokenBlock() {
    std::weak_ptr<DrawingManager> library = drawing_manager_;
    return [library](Drawing& d) -> DrawingTokenRef {
        auto lib = library.lock();
        return lib ? lib->findToken(d.uuid()) : nullptr;
    };
}

// The view must already be owned by a shared pointer, since sharedFromThis is used. With a null or
// destroyed view the block answers the all-zero transform, which is not the identity: it sends
// every point to the origin and has no inverse.
TransformBlock drawingViewController::transformBlockFor(MainView* view) {
    std::weak_ptr<MainView> weak;
    if (view) weak = std::static_pointer_cast<MainView>(view->sharedFromThis());
    return [weak] {
        auto v = weak.lock();
        return v ? v->GetCachedTransform() : AffineTransform{0, 0, 0, 0, 0, 0};
    };
}

// ---------------------------------------------------------------------------- view set-up

void drawingViewController::finishViewSetUp() {
    doaddobservers();
    if (root_) root_->setAutoresizingMask(63);
    last_good_orientation_ = 0;
    configureForDrawing();  // nothing is open yet: it changes nothing
    QVXMessage::RequestStopSpinner();
    // Set last, because shouldAutorotate and supportedInterfaceOrientations read it: until here
    // the screen stays portrait and does not turn.
    viewLoaded_ = true;
}

// The returned tokens are kept in observers_, as the handlers capture this controller. The tray is
// looked up at each notification rather than once, so hoverView_ may be bound later; a null view
// or one of another class makes the three tray handlers do nothing.
void drawingViewController::doaddobservers() {
    auto& center = NotificationCenter::defaultCenter();
    auto tray = [this]() { return dynamic_cast<ToolTrayPanel*>(hoverView_); };
    observers_.push_back(center.addObserver(notifications::kDismissMenu, [tray](const Notification&) {
        if (auto* t = tray()) t->show(false);
    }));
    observers_.push_back(center.addObserver(notifications::kHideMenu, [tray](const Notification&) {
        if (auto* t = tray()) t->hide(true);
    }));
    observers_.push_back(center.addObserver(notifications::kUnHideMenu, [tray](const Notification&) {
        if (auto* t = tray()) {
            t->hide(false);
            t->show(true);
        }
    }));
    observers_.push_back(center.addObserver(notifications::kDismissGallery, [this](const Notification&) {
        freeGallery();
        if (overlayController_ && overlayController_->isViewLoaded()) overlayController_->view()->setAlpha(1.0);
    }));
    observers_.push_back(center.addObserver(notifications::kDrawingShouldRebuild, [this](const Notification&) {
        if (!drawing_) return;
        drawing_->rebuildScratchContext();
        for (MainView* v : {mainView(), middleView(), backgroundView()})
            if (v) v->setNeedsDisplay();
        // The rebuilt drawing is marked dirty and saved at once, synchronously and with its
        // thumbnail. The library file is not written on this path.
        drawing_->setDirty(true);
        internalArchive(false, true);
    }));
    observers_.push_back(center.addObserver(notifications::kRequestMenu,
                                            [this](const Notification& n) { menuRequested(n); }));
}

void drawingViewController::menuRequested(const Notification& note) {
    if (galleryDirty_) freeGallery();
    auto* tray = dynamic_cast<ToolTrayPanel*>(hoverView_);
    if (!tray) return;
    if (window_) window_->bringSubviewToFront(hoverView_);
    // A request without an object respects a tray the user has hidden; one that carries an object
    // shows the tray anyway. The tray has been brought to the front by then in both cases.
    if (!note.object.has_value() && tray->HiddenByUserAction()) return;
    tray->setLastOrientation(last_good_orientation_);
    tray->setParallaxIntensity(UtilClass::isIPhone() ? 5.0 : 10.0);
    tray->show(true);
}

unsigned drawingViewController::supportedInterfaceOrientations() const {
    return viewLoaded_ ? kInterfaceOrientationMaskAll : 2u;  // portrait only before the view loads
}

bool drawingViewController::prefersStatusBarHidden() const {
    return !UtilClass::getDefaultBool(settings::kShowStatusBar);
}

// ---------------------------------------------------------------------------- reading drawings

void drawingViewController::setAsideDamagedDrawing(const std::string& uuid, const std::string& error) {
    logLine(kLogDrawingError, error.c_str());
    const auto path = IOManager::dataPathForUUID(uuid);
    // The file is renamed before the record is dropped, and the record goes even when there is no
    // path or the rename fails. finalizeLoad depends on that: its loop asks for the library's
    // first UUID again and would otherwise get this same drawing back.
    if (path) {
        const auto aside = path->parent_path() / (std::string(kDamagedPrefix) + path->filename().string());
        std::string moveError;
        if (files::moveItem(*path, aside, &moveError))
            logLine("The drawing %s could not be read; its file was kept as %s and the next drawing opens",
                    uuid.c_str(), aside.filename().c_str());
        else
            logLine("The drawing %s could not be read and could not be set aside (%s); it is left as it was",
                    uuid.c_str(), moveError.c_str());
    }
    // Its record goes, so no blank drawing is ever saved under its name.
    drawing_manager_->removeDrawing(uuid);
}

// Null has two meanings, told apart by *damaged. False means there is no such file or the UUID
// gives no path, and the caller may start a new drawing; true means a file was there but did not
// decode, and its record is already gone.
std::unique_ptr<Drawing> drawingViewController::readDrawingFile(const std::string& uuid, bool* damaged) {
    *damaged = false;
    const auto path = IOManager::dataPathForUUID(uuid);
    if (!path || !files::exists(*path)) {
        if (!path) logLine(kLogDrawingError, ("\"" + uuid + "\" is not a drawing's UUID").c_str());
        return nullptr;
    }
    std::string error;
    std::unique_ptr<Drawing> d = DrawingArchive::readDrawingFile(*path, Drawing::archiveClasses(), &error);
    if (!d) {
        *damaged = true;
        setAsideDamagedDrawing(uuid, error.empty() ? "the file holds no drawing" : error);
    }
    return d;
}

// Tries the stored drawings first and falls back to a new one, then runs the same wiring for both:
// blocks, upside-down check, redraw. drawing_ is set on every path, so the code after the two
// branches uses it without a check.
void drawingViewController::finalizeLoad(const std::optional<std::string>& uuid) {
    (void)view();  // the canvas stack exists from here on, also behind the intro
    if (auto* puck = hockyPuck_) puck->setBounds(Rect{{0, 0}, {kFocusCircleSide, kFocusCircleSide}});

    std::unique_ptr<Drawing> d;
    auto& state = QuorvixStateManager::globalState();
    // After a launch that died while loading, the stored drawing is skipped and a new one is made,
    // so the same file cannot stop every launch.
    if (uuid && !state.failedLastLoad()) {
        // A damaged file is set aside and its record dropped; the next drawing of the library
        // is tried until one opens or none is left.
        std::optional<std::string> next = uuid;
        // Each damaged file costs the library one record, so the loop ends. With A and B both
        // damaged, A is set aside, B is tried and set aside, then no UUID is left and a new
        // drawing is made.
        while (next && !d) {
            bool damaged = false;
            d = readDrawingFile(*next, &damaged);
            if (!d && !damaged) break;  // missing: a new drawing, as for an empty library
            if (!d) next = drawing_manager_->getFirstUUID();
        }
        if (d) {
            drawing_manager_->setActiveUUID(d->uuid());
            handleViewSize(*d);
        }
    }
    if (d) {
        drawing_ = std::move(d);
        drawing_->fixlist();
    } else {
        drawing_ = drawing_manager_->createNewDrawing();
        // A new drawing takes over the colour the main canvas currently shows, if it has one.
        if (main_ && main_->currentColor()) drawing_->setDrawColor(*main_->currentColor());
        UserDefaults::standard().synchronize();
        handleViewSize(*drawing_);
    }

    // readDrawingFile installs no blocks, unlike getDrawing, so a stored drawing needs them here
    // just as a new one does.
    drawing_->setGetTransformBlock(transformBlockFor(main_.get()));
    drawing_->setGetTokenBlock(tokenBlock());
    installDrawingBlocks();
    for (MainView* v : {backgroundView(), mainView()})
        if (v) v->setNeedsDisplay();
    if (main_) drawing_->setDispatchQueue(nullptr);

    // Comes after handleViewSize in both branches, because invertDrawing works from the bounds and
    // centre of main_.
    if (main_ && shouldInvertDrawing(*drawing_)) invertDrawing(*drawing_, *main_);

    if (MainView* active = getActiveView()) active->drawingActive(true);
    for (MainView* v : {getActiveView(), middleView()})
        if (v) v->setNeedsDisplay();
    // Kept as the last step: a launch that ends before this point is not marked finished, and the
    // next one can tell through failedLastLoad.
    QuorvixStateManager::finishLoading();
}

// Reads the new drawing before touching the open one, so a file that does not decode leaves the
// screen as it was. This method does not archive the outgoing drawing itself; a caller that wants
// it stored does so first.
Drawing* drawingViewController::loadDrawing(const std::string& uuid) {
    if (drawing_ && drawing_->uuid() == uuid) return drawing_.get();
    std::unique_ptr<Drawing> d = getDrawing(uuid, false);
    // The already-open case was answered above, so null from getDrawing can only mean a damaged
    // file here.
    if (!d) return drawing_.get();  // undecodable: set aside, the open drawing stays

    std::unique_ptr<Drawing> old = std::move(drawing_);
    drawing_ = std::move(d);
    // The old drawing is handed over only after drawing_ points at the new one, so a view asking
    // through its block never gets the drawing being disposed of.
    if (old) drawing_manager_->disposeOfDrawing(std::move(old));
    // These two views lose their way to the drawing until installDrawingBlocks restores it below,
    // so they cannot paint the new picture before it has been turned upright. middle_ keeps its
    // block, which reads drawing_ at each call.
    if (main_) main_->setGetDrawingBlock({});
    if (background_) background_->setGetDrawingBlock({});

    drawing_->setGetTokenBlock(tokenBlock());
    drawing_manager_->setActiveUUID(drawing_->uuid());
    if (MainView* active = getActiveView(); active && shouldInvertDrawing(*drawing_))
        invertDrawing(*drawing_, *active);
    if (drawing_->backgroundColor()) setBackgoundColor(*drawing_->backgroundColor());
    installDrawingBlocks();
    for (MainView* v : {middleView(), backgroundView()})
        if (v) v->setNeedsDisplay();

    NotificationCenter::defaultCenter().post(notifications::kColorChanged, Color::black());
    QVXMessage::RequestStopSpinner();
    return drawing_.get();
}

std::unique_ptr<Drawing> drawingViewController::getDrawing(const std::string& uuid, bool SkipCheck) {
    if (drawing_ && drawing_->uuid() == uuid && !SkipCheck) {
        // The open drawing is not handed out twice: the caller gets it only through drawing().
        drawing_->setGetTransformBlock(transformBlockFor(getActiveView()));
        return nullptr;
    }
    bool damaged = false;
    std::unique_ptr<Drawing> d = readDrawingFile(uuid, &damaged);
    // A damaged file must not lead to the branch below: a blank drawing under the same UUID would
    // take the name of the one just set aside.
    if (damaged) return nullptr;
    if (!d) {
        // No file at all: nothing to protect, so a new drawing under the asked-for UUID.
        d = std::make_unique<Drawing>(uuid);
        d->setJustCreated(true);
    }
    d->setGetTokenBlock(tokenBlock());
    d->setGetTransformBlock(transformBlockFor(getActiveView()));
    // The lock state of the library record replaces the one read from the file; without a record
    // the drawing keeps its own.
    if (DrawingTokenRef t = drawing_manager_->findToken(uuid)) d->setLocked(t->locked);
    // The asked-for UUID wins over the one inside the archive, so later saves and record lookups
    // use the name the file was found under.
    d->setUuid(uuid);
    return d;
}

// True only for an exact half turn. Codes 1 and 2 form one pair and 3 and 4 the other: canvas 1
// with drawing 2 answers true, 1 with 1 false, and 1 with 3 false, since a quarter turn is not
// handled here. For a drawing with a legacy orientation it also writes the rotation into the
// library record, so it is not a pure query.
bool drawingViewController::shouldInvertDrawing(Drawing& d) {
    double r = d.rotation();
    if (d.legacyOrientation() != 0) {
        if (auto legacy = legacyOrientationToRotation(d.legacyOrientation())) r = *legacy;
        if (DrawingTokenRef t = drawing_manager_->findToken(d.uuid())) t->rotation = r;
    }
    const int a = UtilClass::rotationToDeviceOrientation(viewRotation());
    const int b = UtilClass::rotationToDeviceOrientation(r);
    const bool portrait = (a == 1 || a == 2) && (b == 1 || b == 2);
    const bool landscape = (a == 3 || a == 4) && (b == 3 || b == 4);
    return (portrait || landscape) && a != b;
}

// The picture is read from layer 0 and put back there. Without a layer, a context or an image that
// step is skipped, while the points in the hash are still turned if there is a hash.
void drawingViewController::invertDrawing(Drawing& d, const View& view) {
    LayerManager* layers = d.layer_manager();
    Layer* layer = layers ? layers->getLayer(0) : nullptr;
    ImageRef image = layer && layer->context() ? layer->context()->makeImage() : nullptr;
    if (image) d.setImage(rotated180(*image), 0);
    if (SpatialHash* hash = d.hash()) {
        const Rect b = view.bounds();
        const Point anchor = view.anchorPoint();
        AffineTransform t = AffineTransform::makeRotation(std::numbers::pi);
        t = t.concat(AffineTransform::makeTranslation(view.center().x, view.center().y));
        t = t.concat(AffineTransform::makeTranslation(-b.size.width * anchor.x, -b.size.height * anchor.y));
        hash->transformPoints(t);
    }
}

// ---------------------------------------------------------------------------- saving

void drawingViewController::archiveData(bool force, int Orientation, bool Async, bool WriteThumb, bool WriteManager) {
    if (!drawing_ || (!drawing_->dirty() && !force)) return;
    // Runs before the save because archiveDrawingManager reads the dirty flag to decide whether
    // the record moves to the front. With force on a clean drawing, everything is written but the
    // library order stays.
    if (WriteManager) archiveDrawingManager(Orientation);
    internalArchive(Async, WriteThumb);
}

// Does not look at the dirty flag; archiveData makes that check. The current view rotation is
// stored with the drawing so that shouldInvertDrawing can compare against it at the next load.
void drawingViewController::internalArchive(bool async, bool WriteThumb) {
    if (!drawing_) return;
    drawing_->setRotation(viewRotation());
    if (async) {
        // The snapshot (pixels copied here, on the main thread) is what the background task
        // writes, so the frame loop may keep drawing into the live layers.
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The flag is listed before the save starts, so waitForPendingSaves cannot miss a save
        // that is already running.
        pendingSaves_.push_back(done);
        drawing_->saveAsync([done](bool ok) {
            if (!ok) logLine("The background save of the drawing failed; the earlier file is kept");
            // Set after a failed save too; otherwise waitForPendingSaves would never return.
            done->store(true);
        });
    } else {
        // The lock is held for the whole synchronous save and released at the end of this branch,
        // before getImage flattens the drawing for the thumbnail.
        drawing_->setAsyncEncode(false);
        std::lock_guard lock(drawing_->objectLock());
        drawing_->Save();
    }
    // The thumbnail follows the data, so it never shows strokes the stored drawing lacks.
    if (WriteThumb) writeThumbImage(drawing_->getImage(true, false));
    // Drops the flags of finished saves, so the list holds only running ones and does not grow
    // with every save.
    std::erase_if(pendingSaves_, [](const auto& f) { return f->load(); });
}

// Polls once a millisecond and blocks the calling thread, so the completion of a save must not
// need that thread to run.
void drawingViewController::waitForPendingSaves() {
    for (const auto& f : pendingSaves_)
        while (!f->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pendingSaves_.clear();
}

void drawingViewController::archiveDrawingManager(int orientation) {
    if (!drawing_) return;
    const std::string& uuid = drawing_->uuid();
    DrawingTokenRef t = drawing_manager_->findToken(uuid);
    // A changed drawing goes to the front, and gets a record if it had none. A clean one keeps its
    // place, and if it has no record none is made, which is why t may still be null below.
    if (drawing_->dirty()) t = t ? drawing_manager_->moveDrawingToFront(uuid) : drawing_manager_->insertDrawingAtFront(uuid);
    drawing_manager_->setActiveUUID(uuid);
    const double r = viewRotation();
    drawing_manager_->setRotation(r);
    if (t) {
        t->rotation = r;
        t->orientation = orientation;
    }
    drawing_manager_->archive();
}

// The height is fixed and the width follows the canvas shape: a 320 by 480 canvas on a phone gives
// 150 / 480 * 320 = 100, so 100 by 150. A height of zero or less would break the division and
// gives a square instead.
Size drawingViewController::thumbnailSize(Size canvasBounds, bool phone) {
    const double h = phone ? kPhoneThumbHeight : kTabletThumbHeight;
    if (canvasBounds.height <= 0) return {h, h};
    return {double(float(h / canvasBounds.height * canvasBounds.width)), h};
}

// Answers false without an open drawing or image, and also when the scaling, the encoding or the
// path fails; only the latter cases are logged. Before the views exist the screen size stands in
// for the canvas size.
bool drawingViewController::writeThumbImage(const ImageRef& image) {
    if (!drawing_ || !image) return false;
    const auto path = IOManager::thumbPathForUUID(drawing_->uuid());
    const Size canvas = main_ ? main_->bounds().size : UtilClass::screenBounds().size;
    ImageRef thumb = UtilClass::scaleImage(*image, thumbnailSize(canvas, UtilClass::isIPhone()));
    std::optional<Data> png = thumb ? encodePng(*thumb) : std::nullopt;
    if (!path || !png) {
        logLine("Could not write the thumbnail of %s", drawing_->uuid().c_str());
        return false;
    }
    return DrawingManager::writeNSData(*png, *path);
}

void drawingViewController::didReceiveMemoryWarning() {
    const double t = UtilClass::timestamp();
    // The field starts at -1, so the first warning logs nothing. The logged value is the earlier
    // time minus the present one: warnings at 10 and 25 log -15.
    if (lastMemoryWarning_ >= 0) logLine("DIF %f", lastMemoryWarning_ - t);
    if (drawing_) drawing_->didRecieveMemoryWarning();
    lastMemoryWarning_ = t;
}

// ---------------------------------------------------------------------------- registration

void registerDrawingScreenClasses() {
    ClassRegistry& r = ClassRegistry::shared();
    // Asking contains first leaves an existing registration alone when this runs a second time.
    if (!r.contains(drawingViewController::kClassName))
        r.registerClass<drawingViewController>(drawingViewController::kClassName);
    if (!r.contains("MasterView")) r.registerClass<MasterView>("MasterView");
}

}  // namespace qvx
