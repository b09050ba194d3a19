/*
 * Decides which grid cells a change touched and cuts those cells out of a bitmap as a snapshot.
 * For a stroke, the points' changed rects are mapped into layer pixels, split into cells by
 * sizeHashRect and stripped of duplicates, and the resulting lattice goes to the overload that
 * builds the blocks. Another overload takes its rects from an existing snapshot, and a clear uses
 * the full grid.
 */
#include "engine/model/ContextManager.h"

#include "engine/model/Layer.h"
#include "engine/model/Stroke.h"
#include "engine/services/UtilClassBitmaps.h"
#include "platform/graphics/RectMath.h"

#include <algorithm>
#include <cmath>

namespace qvx {

namespace {

Size sizeOf(const BitmapContext& bitmap) { return {double(bitmap.width()), double(bitmap.height())}; }

}  // namespace

std::unique_ptr<AbstractContext> ContextManager::compressContext(const BitmapContext& bitmap, const Stroke& stroke,
                                                                 Size outputSpace) {
    return compressContext(bitmap, getCompressionLattice(stroke, outputSpace), stroke.strokeIndex());
}

std::unique_ptr<AbstractContext> ContextManager::compressContext(const BitmapContext& bitmap,
                                                                 const AbstractContext& context) {
    // Unsigned subtraction wraps, so ID 42 becomes 2^64 - 42, and negating that gives 42 again.
    const std::uint64_t ID = std::uint64_t(0) - context.strokeID();  // two's complement negation
    auto snapshot = std::make_unique<AbstractContext>(sizeOf(bitmap), ID);
    // Reuses the rects of the given snapshot but takes the pixels from the bitmap as it is now.
    // Both snapshots therefore cover the same cells, and writing back either one replaces what the
    // other holds.
    for (const auto& block : context.getBlocks())
        snapshot->AddBlock(std::make_shared<ContextBlock>(bitmap, block->rect(), ID));
    return snapshot;
}

std::unique_ptr<AbstractContext> ContextManager::compressContext(const BitmapContext& bitmap,
                                                                 std::vector<Rect> lattice, std::uint64_t ID) {
    auto snapshot = std::make_unique<AbstractContext>(sizeOf(bitmap), ID);
    for (const Rect& r : lattice) snapshot->AddBlock(std::make_shared<ContextBlock>(bitmap, r, ID));
    return snapshot;
}

std::vector<Rect> ContextManager::getFullCompressionLattice(const Layer& layer) {
    if (!layer.context()) return {};
    return AbstractContext::allocFullCompressionLatticeFromSize(sizeOf(*layer.context()), kCellSize);
}

std::vector<Rect> ContextManager::getCompressionLattice(const Stroke& stroke, Size inputSpaceSize) {
    std::vector<Rect> rects;
    rects.reserve(stroke.count());
    for (const auto& p : stroke.points()) rects.push_back(p->changedRec());
    Size layerSize;
    // The live layer bitmap sets the grid size; the stroke's layer copy stands in when there is no
    // such bitmap.
    if (stroke.layer() && stroke.layer()->context()) layerSize = sizeOf(*stroke.layer()->context());
    else if (stroke.layerCopy()) layerSize = sizeOf(*stroke.layerCopy());
    return getCompressionLatticeFromRectArray(rects, stroke.currentTransform(), kCellSize, inputSpaceSize, layerSize);
}

// Maps each rect from the input space to the output space and collects the cells it meets, each
// one once, in the order they are first met. An empty grid or input size gives an empty list,
// which also keeps the division below from meeting a zero width.
std::vector<Rect> ContextManager::getCompressionLatticeFromRectArray(const std::vector<Rect>& rects,
                                                                     const AffineTransform& t, double cellSize,
                                                                     Size in, Size out) {
    std::vector<Rect> answer;
    const Size cells = UtilClassBitmaps::CellsFromSize(out, int(cellSize));
    const int nx = int(cells.width), ny = int(cells.height);
    if (nx <= 0 || ny <= 0 || in.width <= 0 || in.height <= 0) return answer;
    std::vector<bool> visited(std::size_t(nx) * std::size_t(ny), false);
    // Works on a copy, since the translation has to be in output units before the inversion: from
    // 768 to 1536 wide, a tx of 10 becomes 20. The inverse is what carries the changed rects into
    // the layer's space.
    AffineTransform scaled = t;
    scaled.tx *= out.width / in.width;
    scaled.ty *= out.width / in.width;
    const AffineTransform u = scaled.inverted();
    for (const Rect& R : rects) {
        const Rect mapped = UtilClassBitmaps::TransformRectSpace(R, u, in, out, 1.0);
        for (const Rect& cell : sizeHashRect(mapped, out, cellSize)) {
            // Recovers the column and row from the cell's corner: (256, 128) with cells of 128
            // gives about (2.008, 1.008), which truncates to i = 2, j = 1.
            const Point h = hashPointFromRect(cell, AffineTransform::identity(), cellSize);
            const int i = int(h.x), j = int(h.y);
            if (i < 0 || j < 0 || i >= nx || j >= ny) continue;
            // Columns lie one after another, ny entries each, so cell (2, 1) on a grid 16 rows
            // high has index 33.
            const std::size_t k = std::size_t(i) * std::size_t(ny) + std::size_t(j);
            if (visited[k]) continue;
            visited[k] = true;
            answer.push_back(cell);
        }
    }
    return answer;
}

// Returns the grid cells that the rect intersects. Cells off the grid are left out, and an empty
// rect or a cell size of zero or less gives no cells.
std::vector<Rect> ContextManager::sizeHashRect(Rect r, Size size, double cellSize) {
    std::vector<Rect> answer;
    if (rectIsEmpty(r) || cellSize <= 0) return answer;
    const Size cells = UtilClassBitmaps::CellsFromSize(size, int(cellSize));
    const int nx = int(cells.width), ny = int(cells.height);
    const Rect s = rectStandardized(r);
    // Infinite or NaN coordinates must be turned away first, because converting NaN to int below
    // would be undefined.
    if (!std::isfinite(s.origin.x) || !std::isfinite(s.origin.y) || !std::isfinite(s.size.width) ||
        !std::isfinite(s.size.height))
        return answer;
    // Only the cells the rect can reach are tested, in the grid's order (columns outer).
    auto index = [](double v, int hi) { return int(std::clamp(std::floor(v), -1.0, double(hi) + 1)); };
    // Each range is one cell wider than the division suggests, and rectIntersects makes the final
    // choice. A rect from x = 120 to 140 with cells of 128 gives indexes 0 and 1, so columns 0 to
    // 2 are tested and column 2, which starts at 256, is rejected. The clamp inside index keeps
    // huge coordinates within the range of int.
    const int i0 = std::max(0, index(rectGetMinX(s) / cellSize, nx) - 1);
    const int i1 = std::min(nx - 1, index(rectGetMaxX(s) / cellSize, nx) + 1);
    const int j0 = std::max(0, index(rectGetMinY(s) / cellSize, ny) - 1);
    const int j1 = std::min(ny - 1, index(rectGetMaxY(s) / cellSize, ny) + 1);
    for (int i = i0; i <= i1; ++i)
        for (int j = j0; j <= j1; ++j) {
            const Rect cell = UtilClassBitmaps::rectFromHashLocation(i, j, cellSize);
            if (rectIntersects(cell, s)) answer.push_back(cell);
        }
    return answer;
}

std::vector<Rect> ContextManager::hashRect(Rect r, const BitmapContext& bitmap, double cellSize) {
    return sizeHashRect(r, sizeOf(bitmap), cellSize);
}

// The result is in cell units and keeps its fraction; it is not rounded to a cell.
Point ContextManager::hashPoint(Point p, double c) { return {p.x / c, p.y / c}; }

// The added 1 moves the point inside the cell, so a rounding error in the division cannot push the
// truncated index down to the neighbour. The transform is applied after the division, so it acts
// in cell units.
Point ContextManager::hashPointFromRect(Rect r, const AffineTransform& t, double c) {
    return applyTransform(Point{(r.origin.x + 1) / c, (r.origin.y + 1) / c}, t);
}

}  // namespace qvx
