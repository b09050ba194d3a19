#pragma once
// What the canvas views ask of the controller that owns the canvas stack (the drawing
// controller). Every operation is optional: the defaults answer "not handled" or do nothing,
// so a canvas without a controller (tests, tools) behaves as one whose controller ignores it.

namespace qvx {

class MainView;

// One-shot hooks a canvas view performs after its next draw (see MainView::setDidDrawRect).
enum class DidDrawRectHook {
    None,
    didDrawRect2,    // the controller: clears the main canvas's hook
    fadein,          // the controller: fades the three canvas views in, then clears the hook
    finishedStroke,  // the view itself: clears its hook
};

class CanvasController {
public:
    virtual ~CanvasController() = default;
    // Performs `hook` for `view` when the controller answers it; false when it does not.
    virtual bool performDidDrawRect(MainView& view, DidDrawRectHook hook) { return false; }
    // Closes the gallery when one is open (and settles the drawing state).
    virtual void freeGallery() {}
    // Writes the visible layer to the photo album (the overlay's "Export Layer").
    virtual void writeLayerToPhotoAlbum() {}
};

}  // namespace qvx
