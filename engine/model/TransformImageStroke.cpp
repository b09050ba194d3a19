/*
 * Carries a whole layer through the canvas view's transform as one undoable step. do_action opens
 * the stroke, lets commitPoints record and move the index points, then redraws the bitmap from an
 * image of itself and closes the stroke. Pixels and points both take their transform from
 * effectiveViewTransform, so they fall back to identity together. The two point lists that
 * commitPoints fills are what undo and redo write back into the index, so do_action has to run
 * before either.
 */
#include "engine/model/TransformImageStroke.h"

#include "engine/model/ContextManager.h"
#include "engine/model/Drawing.h"
#include "engine/model/Layer.h"
#include "engine/model/LayerManager.h"
#include "engine/model/SpatialHash.h"
#include "engine/services/GeometryHelpers.h"
#include "engine/services/UtilClassBitmaps.h"
#include "engine/services/UtilClassScreen.h"
#include "platform/foundation/Log.h"

namespace qvx {

namespace {

Layer* layerOf(Drawing* drawing, std::uint64_t index) {
    if (!drawing || !drawing->layer_manager()) return nullptr;
    return drawing->layer_manager()->getLayer(index);
}

double screenScale() {
    const Size points = UtilClassScreen::screenSizePotraitInPoints();
    const Size pixels = UtilClassScreen::screenSizePotraitInPixels();
    return points.width > 0 ? pixels.width / points.width : 1.0;
}

}  // namespace

TransformImageStroke::TransformImageStroke(Drawing* drawing, const CanvasTransformView* view,
                                           std::uint64_t layerIndex, std::uint64_t ID)
    : TransformImageStroke(drawing, view, layerOf(drawing, layerIndex), ID) {}

TransformImageStroke::TransformImageStroke(Drawing* drawing, const CanvasTransformView* view, Layer* layer,
                                           std::uint64_t ID)
    : Stroke(layer, AffineTransform::identity(), ID, nullptr), drawing(drawing), view_(view) {
    transformedPoints_.reserve(kPointCapacity);
    originalPoints_.reserve(kPointCapacity);
}

AffineTransform TransformImageStroke::effectiveViewTransform() const {
    if (!view_) return AffineTransform::identity();
    const AffineTransform v = view_->viewTransform();
    if (!v.isInvertible()) {
        // A degenerate transform would squash the layer to nothing and every point onto one place.
        logLine("TransformImageStroke %llu: the view's transform cannot be inverted; the layer is left as it is",
                (unsigned long long)strokeIndex());
        return AffineTransform::identity();
    }
    return v;
}

// The pixels come from the layer copy and the lattice from the live layer, so without either of
// them there is no snapshot.
std::unique_ptr<AbstractContext> TransformImageStroke::getAbstractContextForUndo() {
    if (!layerCopy() || !layer()) return nullptr;
    return ContextManager::compressContext(*layerCopy(), ContextManager::getFullCompressionLattice(*layer()),
                                           strokeIndex());
}

// T plays no part in the redraw: it is only handed to strokeEnd, while the pixels follow the
// view's transform. A layer without a bitmap still ends the stroke that was started.
void TransformImageStroke::do_action(const AffineTransform& T) {
    strokeStart(QVXPoint{}, 0);
    commitPoints();
    BitmapContext* P = getContext();
    if (!P) {
        strokeEnd(QVXPoint{}, T);
        return;
    }
    BitmapContext* S = drawing ? drawing->getScratchContext() : nullptr;
    const double w = P->width(), h = P->height();
    AffineTransform V = effectiveViewTransform();
    if (S) {
        S->saveGState();
        S->setBlendMode(BlendMode::Copy);
        S->setAlpha(1.0);
        UtilClassBitmaps::clearContext(S, drawing->drawRect());
        S->flip();
    }
    P->saveGState();
    P->setBlendMode(BlendMode::Copy);
    P->setAlpha(1.0);
    if (!V.isIdentity()) {
        // Only the translation carries a unit; a, b, c and d are ratios and stay as they are. With
        // layer and draw rect both 1536 wide and 2 pixels per point, k is 1536 / 1536 * 2 = 2, so
        // a tx of 10 becomes 20.
        const double drawWidth = drawing && drawing->drawRect().size.width > 0 ? drawing->drawRect().size.width : w;
        const double k = w / drawWidth * screenScale();  // view points to layer pixels
        V.tx *= k;
        V.ty *= k;
        const Point anchor = view_ ? view_->viewAnchorPoint() : Point{0.5, 0.5};
        // The image must be taken before the clear, since it is the only source for the redraw.
        ImageRef before = P->makeImage();
        UtilClassBitmaps::clearContext(P, makeRect(0, 0, w, h));
        P->flip();
        UtilClassBitmaps::renderImageRef(before.get(), *P, {w / 2, h / 2}, V, anchor);
    }
    strokeEnd(QVXPoint{}, T);  // the snapshot comes from the copy taken before the change
    P->restoreGState();
    if (S) S->restoreGState();
}

void TransformImageStroke::commitPoints() {
    const AffineTransform V = effectiveViewTransform();
    SpatialHash* H = layer() ? layer()->sketch_hash.get() : nullptr;
    if (!H) return;
    SketchPointList points = H->getPoints();
    // Copies are taken first because the loop below moves the points in place and their old
    // positions would be lost.
    addOriginalPoints(points);
    const Size screen = UtilClassScreen::screenSizePotraitInPoints();
    for (const auto& p : points) p->CGPointValue = transformPointAboutCenter(V, p->CGPointValue, screen);
    addTransformedPoints(points);
    H->clearAll();
    H->addWithToleranceBulk(points, 2.0, true);
    if (drawing) drawing->copyMasterHashIntoWorkingHash(V);
}

// The recorded points replace whatever Stroke::undo left in the index. Copies go in, so the list
// can serve again after a redo. The answer is that of Stroke::undo alone, and a null index skips
// the points.
bool TransformImageStroke::undo(SpatialHash* H) {
    const bool restored = Stroke::undo(H);
    if (H) {
        H->clearAll();
        for (const auto& p : originalPoints_) H->fastAddSketchPoint(SketchPoint::copySketchPoint(*p), this);
    }
    return restored;
}

bool TransformImageStroke::redo(SpatialHash* H) {
    const bool restored = Stroke::redo(H);
    logLine("%s", kRedoLog);
    if (H) {
        H->clearAll();
        for (const auto& p : transformedPoints_) H->fastAddSketchPoint(SketchPoint::copySketchPoint(*p), this);
    }
    return restored;
}

void TransformImageStroke::addOriginalPoints(const SketchPointList& points) {
    for (const auto& p : points)
        if (p) originalPoints_.push_back(SketchPoint::copySketchPoint(*p));
}

void TransformImageStroke::addTransformedPoints(const SketchPointList& points) {
    for (const auto& p : points)
        if (p) transformedPoints_.push_back(SketchPoint::copySketchPoint(*p));
}

}  // namespace qvx
