/*
 * Makes clearing a whole layer undoable. The constructor collects the index's points while they
 * still exist, do_action cuts a snapshot of all cells from the layer copy and then empties both
 * indexes, and undo and redo leave the pixels to Stroke before they put the points back or take
 * them out.
 */
#include "engine/model/ClearLayer.h"

#include "engine/model/ContextManager.h"
#include "engine/model/Drawing.h"
#include "engine/model/Layer.h"
#include "engine/model/SpatialHash.h"
#include "engine/services/QuorvixActions.h"

namespace qvx {

ClearLayer::ClearLayer(Layer* layer, const AffineTransform& transform, std::uint64_t ID)
    : Stroke(layer, transform, ID, nullptr) {
    if (layer && layer->sketch_hash) erasedPoints_ = layer->sketch_hash->getPoints();
}

std::unique_ptr<AbstractContext> ClearLayer::getAbstractContextForUndo() {
    if (!layerCopy() || !layer()) return nullptr;
    return ContextManager::compressContext(*layerCopy(), ContextManager::getFullCompressionLattice(*layer()),
                                           strokeIndex());
}

void ClearLayer::do_action(const AffineTransform&) {
    // The snapshot is cut from the layer copy, so it must come before the release; afterwards
    // getAbstractContextForUndo would return null. A repeated call skips this part and just
    // empties the indexes again.
    if (!hasEnded()) {
        setUndoSnapshot(getAbstractContextForUndo());
        releaseLayerCopy();
        markEnded();
    }
    if (layer() && layer()->drawing) layer()->drawing->hash()->clearAll();
    if (layer() && layer()->sketch_hash) layer()->sketch_hash->clearAll();
}

bool ClearLayer::undo(SpatialHash* H) {
    QuorvixActions::incrementAction(kUndoDeleteAction);
    const bool restored = Stroke::undo(H);
    if (H) H->addWithToleranceBulk(erasedPoints_, 2.0, true);
    return restored;
}

bool ClearLayer::redo(SpatialHash* H) {
    const bool restored = Stroke::redo(H);
    if (H)
        for (const auto& p : erasedPoints_) H->removePoint(p->CGPointValue);
    return restored;
}

}  // namespace qvx
