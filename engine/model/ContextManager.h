#pragma once
// Cuts undo snapshots out of layer bitmaps: the 128-pixel cells that a stroke's points changed,
// the same cells again for a redo snapshot, or every cell of a layer. Class operations only.

#include "engine/model/AbstractContext.h"
#include "platform/foundation/Geometry.h"
#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/BitmapContext.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qvx {

class Layer;
class Stroke;

struct ContextManager {
    ContextManager() = delete;

    static constexpr double kCellSize = 128.0;

    // Snapshot (size of the bitmap, ID = the stroke's strokeIndex) of the cells hit by the
    // stroke's changed rects, for a view of the given size in points.
    static std::unique_ptr<AbstractContext> compressContext(const BitmapContext& bitmap, const Stroke& stroke,
                                                            Size outputSpace);
    // Snapshot (ID = -strokeID of the given one) of the same rects as the given snapshot, cut
    // from the bitmap as it is now: the redo snapshot.
    static std::unique_ptr<AbstractContext> compressContext(const BitmapContext& bitmap,
                                                            const AbstractContext& context);
    // Snapshot with one block per rect of the lattice.
    static std::unique_ptr<AbstractContext> compressContext(const BitmapContext& bitmap,
                                                            std::vector<Rect> lattice, std::uint64_t ID);

    // Every 128-pixel cell of the layer's bitmap (empty without a bitmap).
    static std::vector<Rect> getFullCompressionLattice(const Layer& layer);
    // The cells hit by the stroke's points' changed rects, mapped with its currentTransform
    // from a view of inputSpaceSize points onto its layer bitmap.
    static std::vector<Rect> getCompressionLattice(const Stroke& stroke, Size inputSpaceSize);
    // Each cell listed once, in the order in which the rects first reach it.
    static std::vector<Rect> getCompressionLatticeFromRectArray(const std::vector<Rect>& rects,
                                                                const AffineTransform& t, double cellSize,
                                                                Size inputSpaceSize, Size outputSpaceSize);
    // The cells of a grid over the size that intersect r: columns outer, rows inner.
    static std::vector<Rect> sizeHashRect(Rect r, Size size, double cellSize);
    static std::vector<Rect> hashRect(Rect r, const BitmapContext& bitmap, double cellSize);
    static Point hashPoint(Point p, double cellSize);
    // t applied to ((r.x + 1) / c, (r.y + 1) / c).
    static Point hashPointFromRect(Rect r, const AffineTransform& t, double cellSize);
};

}  // namespace qvx
