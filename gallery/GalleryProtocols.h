#pragma once
// How the gallery talks to the rest of the app, and its views to their controller.
//
//   GalleryDelegate           the drawing screen's services to the gallery (open, start, delete,
//                             follow the blank-page choice); all optional
//   ExportDelegate            the drawing screen's sharing (and locking) of selected drawings
//   galleryControl            the gallery controller's face toward the drawing screen while a
//                             share sheet is up
//   ThumbImageViewDelegate    a tile's events to the gallery controller; all optional
//   ThumbLayerDelegateProtocol, DraggableViewProtocol
//                             the layer views inside a tile and the swapping of views
//   FastArrowDelegateProtocol the fast-scroll arrows' taps
//   ModeChangeDelegate        the canvas-side shim asking its owner to close the gallery
//
// Delegates are never owned: whoever sets one keeps it alive while it is set, and clears it
// before it goes. Optional operations have empty bodies (or answer 0 / false), so a sender
// simply calls them; a missing delegate (null) makes the send a no-op at the call site.
// Tiles, views and items passed in are not owned by the receiver and are valid for the call.
//
// Operations for layered tiles and blank-page editing (dragging layers, swapping them between
// tiles, adding and removing blank pages) belong to features switched off in this build
// (Features supportsLayers / supportsBlankEditing); they are declared so the views that carry
// them stay complete, and nothing sends them.

#include "platform/foundation/Geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qvx {

class BarButtonItem;
class Drawing;
class Layer;
class ThumbImageScrollView;
class View;
class ViewController;
class galleryControl;

using ThumbTileList = std::vector<ThumbImageScrollView*>;  // not owned
using GalleryCompletion = std::function<void()>;
using GalleryDeleteCompletion = std::function<void(bool)>;

class GalleryDelegate {
public:
    virtual ~GalleryDelegate() = default;

    // The canvas rotation in radians.
    virtual double viewRotation() { return 0; }
    // Open the tile's drawing on the canvas while the gallery stays open; run OnComplete once
    // it is loaded.
    virtual void pickImageNamed(ThumbImageScrollView* tile, GalleryCompletion OnComplete) {}
    // The blank tile settled on a page (or passed a page boundary).
    virtual void activeBlankPageChanged(std::shared_ptr<Layer> page) {}
    // Live preview while the blank tile scrolls between two pages; Percentage is 0 to 100.
    virtual void activeBlankPageChangingFrom(std::shared_ptr<Layer> from, std::shared_ptr<Layer> To,
                                             double Percentage) {}
    virtual void activeBlankPageWillChange() {}
    virtual void activeBlankPageDoneChanging() {}
    // Start a new drawing with the page's image as paper.
    virtual void newImage(std::shared_ptr<Layer> page) {}
    // Layer dragging (switched off).
    virtual void layer(View* layerView, Point MovedByOffset) {}
    virtual void layerStartDragging(View* layerView) {}
    // Ask the user to confirm, delete each confirmed tile, then run OnComplete.
    virtual void deleteDrawings(const ThumbTileList& tiles, BarButtonItem* Sender, GalleryDeleteCompletion OnComplete) {}
    // Blank-page editing (switched off).
    virtual void addToBlanks(ThumbImageScrollView* tile) {}
    virtual void removeFromBlanks(View* layerView) {}
};

class ExportDelegate {
public:
    virtual ~ExportDelegate() = default;

    // Offer the selected drawings as images in a share sheet; answers the presented sheet's
    // controller, which the gallery dismisses when it closes.
    virtual std::shared_ptr<ViewController> writeToSharing(const ThumbTileList& tiles, BarButtonItem* Sender,
                                                           galleryControl* GalleryControl) = 0;
    virtual void lock(const ThumbTileList& tiles, BarButtonItem* Sender, galleryControl* GalleryControl) = 0;
    virtual void unlock(const ThumbTileList& tiles, BarButtonItem* Sender, galleryControl* GalleryControl) = 0;
};

class galleryControl {
public:
    virtual ~galleryControl() = default;

    // Leave select mode and clear every selection.
    virtual void cancel() = 0;
    // Let the toolbar actions run again.
    virtual void enableAll() = 0;
    // Make the toolbar actions (and cancelling) do nothing.
    virtual void disableAll() = 0;
};

class ThumbImageViewDelegate {
public:
    virtual ~ThumbImageViewDelegate() = default;

    virtual double viewRotation() { return 0; }
    virtual void thumbImageViewWasSwiped(ThumbImageScrollView* tile) {}
    virtual void thumbImageViewWasTapped(ThumbImageScrollView* tile) {}
    virtual void thumbImageViewStartedTracking(ThumbImageScrollView* tile) {}
    virtual void thumbImageScrollViewMoved(ThumbImageScrollView* tile, Point byOffset) {}
    virtual void thumbImageScrollViewStoppedTracking(ThumbImageScrollView* tile) {}
    virtual bool emptysAreSplit() { return false; }
    virtual void draggableView(View* view, Point MovedByOffset) {}
    virtual void thumbImageViewLongPress(ThumbImageScrollView* tile) {}
    virtual void thumbImageViewPinch(ThumbImageScrollView* tile) {}
    // A reverse pinch ended on `source`; `Clone` is the tile made for the duplicate.
    virtual void thumbImageViewClone(ThumbImageScrollView* source, ThumbImageScrollView* Clone) {}
    virtual void deleteDrawings(const ThumbTileList& tiles) {}
    virtual void lockDrawing(ThumbImageScrollView* tile) {}
    virtual void hideDrawing(ThumbImageScrollView* tile) {}
    virtual void addToBlanks(ThumbImageScrollView* tile) {}
    virtual void removeFromBlanks(View* layerView, Drawing* drawing) {}
    virtual void failRemoveFromBlanks() {}
    // The blank tile's paging, by page index.
    virtual void activeBlankPageDoneChanging() {}
    virtual void activeBlankPageChanged(std::uint64_t page) {}
    virtual void activeBlankPageChangingFrom(std::uint64_t from, std::uint64_t To, double Percentage) {}
    virtual void activeBlankPageWillChange() {}
    virtual void layersDidCollapse(View* tile) {}
    virtual void viewStartDragging(View* view) {}
    virtual void viewStopDragging(View* view) {}
};

class ThumbLayerDelegateProtocol {
public:
    virtual ~ThumbLayerDelegateProtocol() = default;

    virtual void layer(View* layerView, Point MovedByOffset) = 0;
    virtual void layerStartDragging(View* view) = 0;
    virtual void viewStartDragging(View* view) = 0;
    virtual void viewStopDragging(View* view) = 0;
    virtual void dragDown(View* object) = 0;
    virtual void tapped() = 0;
};

// A view that can be dragged onto another view and swapped back. References to views and the
// swap partner are not owned.
class DraggableViewProtocol {
public:
    virtual ~DraggableViewProtocol() = default;

    virtual void moveToView(View* target) = 0;
    virtual void undoSwap() = 0;
    virtual double rotation() const = 0;
    virtual void setRotation(double radians) = 0;
    virtual View* oldSuperView() const = 0;
    virtual void setOldSuperView(View* view) = 0;
    virtual DraggableViewProtocol* swappedWith() const = 0;
    virtual void setSwappedWith(DraggableViewProtocol* view) = 0;
    virtual Rect home() const = 0;
    virtual void setHome(Rect home) = 0;
    virtual std::shared_ptr<Layer> layerObject() const = 0;
    virtual void setLayerObject(std::shared_ptr<Layer> layer) = 0;
    virtual Drawing* drawing() const = 0;
    virtual bool isCompleteDrawing() const = 0;
    virtual bool swapped() const = 0;
    virtual void setSwapped(bool swapped) = 0;
};

class FastArrowDelegateProtocol {
public:
    virtual ~FastArrowDelegateProtocol() = default;
    virtual void leftTapped() = 0;
    virtual void rightTapped() = 0;
};

class ModeChangeDelegate {
public:
    virtual ~ModeChangeDelegate() = default;
    // Close the gallery: the shim that stands in for the drawing delegate goes.
    virtual void detachShim() = 0;
};

}  // namespace qvx
