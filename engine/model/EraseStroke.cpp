/*
 * Adds to the pixel undo of Stroke the index points that an eraser took out. Points are collected
 * as copies, strokeEnd takes the undo snapshot, and undo and redo then pass pixels to Stroke and
 * move points in the given index. A flag records whether the points are back in the index, so a
 * repeated undo or redo does not move them twice.
 */
#include "engine/model/EraseStroke.h"

#include "engine/model/Drawing.h"
#include "engine/model/Layer.h"
#include "engine/model/LayerManager.h"
#include "engine/model/SpatialHash.h"
#include "platform/foundation/Log.h"

namespace qvx {

EraseStroke::EraseStroke(Layer* layer, const AffineTransform& transform, std::uint64_t ID)
    : Stroke(layer, transform, ID, nullptr) {}

EraseStroke::EraseStroke(Layer* layer, const AffineTransform& transform, std::uint64_t ID, BitmapContext* scratch)
    : Stroke(layer, transform, ID, scratch) {}

std::unique_ptr<EraseStroke> EraseStroke::initWithDrawing(Drawing& drawing, std::uint64_t ID) {
    Layer* layer = drawing.layer_manager() ? drawing.layer_manager()->getLayer(0) : nullptr;
    auto entry = std::make_unique<EraseStroke>(layer, drawing.transform(), ID);
    entry->drawing = &drawing;
    return entry;
}

void EraseStroke::addErasedPoints(const SketchPointList& points, bool) {
    for (const auto& p : points)
        if (p) erasedPoints_.push_back(SketchPoint::copySketchPoint(*p));
}

void EraseStroke::strokeEnd(const QVXPoint&) {
    if (hasEnded()) {
        logLine("EraseStroke %llu ended twice; the second end is ignored", (unsigned long long)strokeIndex());
        return;
    }
    setUndoSnapshot(getAbstractContextForUndo());
    releaseLayerCopy();
    // Marking the end arms the guard above, so a second end cannot replace the snapshot.
    markEnded();
}

bool EraseStroke::undo(SpatialHash* H) {
    const bool restored = Stroke::undo(H);
    // A repeated undo must not store the points twice.
    if (H && !erasedPointsRestored_) {
        for (const auto& p : erasedPoints_) {
            // The index gets its own copy, so clearing the flag leaves the erased list untouched.
            auto copy = SketchPoint::copySketchPoint(*p);
            copy->deleted = false;
            H->fastAddSketchPoint(copy, this);
        }
        erasedPointsRestored_ = true;
    }
    return restored;
}

bool EraseStroke::redo(SpatialHash* H) {
    const bool restored = Stroke::redo(H);
    if (H && erasedPointsRestored_) {
        // Removal goes by position because the index holds copies, not these objects.
        for (const auto& p : erasedPoints_) H->removePoint(p->CGPointValue);
        erasedPointsRestored_ = false;
    }
    return restored;
}

}  // namespace qvx
