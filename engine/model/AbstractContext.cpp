/*
 * Holds the pixel blocks cut from a layer and writes them back, draws them into a new image or
 * moves them out to files. Control narrows in steps: realizeImage asks newContextRealization for a
 * bitmap, which fills it through realizeContextOverContext, which lets each block write itself.
 * The blocks are shared pointers, so cache can give a background task its own list while unCache
 * works through the same blocks on the calling thread.
 */
#include "engine/model/AbstractContext.h"

#include "engine/services/UtilClassBitmaps.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"

namespace qvx {

AbstractContext::AbstractContext(Size size, std::uint64_t ID) : contextSize_(size), strokeID_(ID) {}

void AbstractContext::AddBlock(ContextBlockRef block) {
    if (block) blocks_.push_back(std::move(block));
}

bool AbstractContext::realizeContextOverContext(BitmapContext& target, const AffineTransform& t) {
    target.saveGState();
    bool all = true;
    // The write stands before the && so that one failed block does not stop the later ones from
    // being written.
    for (const auto& block : blocks_) all = block->writeSelfOntoContext(target, t) && all;
    target.restoreGState();
    if (!all) logLine("undo snapshot %llu could not write every block back", (unsigned long long)strokeID_);
    return all;
}

std::unique_ptr<BitmapContext> AbstractContext::newContextRealization() {
    auto bitmap = BitmapContext::create(contextSize_.width, contextSize_.height);
    if (!bitmap) return nullptr;
    UtilClassBitmaps::flipContext(bitmap.get());
    realizeContextOverContext(*bitmap, AffineTransform::identity());
    return bitmap;
}

ImageRef AbstractContext::realizeImage() {
    auto bitmap = newContextRealization();
    return bitmap ? bitmap->makeImage() : nullptr;
}

void AbstractContext::cache() {
    // The task owns the blocks it works on, so the snapshot may be freed meanwhile; each block's
    // lock keeps a write-back on the main thread from seeing a half-cached block.
    std::vector<ContextBlockRef> blocks = blocks_;
    DispatchQueue::global(QoS::UserInitiated).async([blocks = std::move(blocks)] {
        for (const auto& block : blocks) block->cacheContextBlock();
    });
}

void AbstractContext::unCache() {
    for (const auto& block : blocks_) block->unCache();
}

std::vector<Rect> AbstractContext::allocFullCompressionLatticeFromSize(Size size, double cellSize) {
    std::vector<Rect> lattice;
    // For a count of 12 by 16 cells of 128, the list gets 192 rects, starting (0, 0), (0, 128),
    // and reaches x = 128 after 16 entries.
    const Size cells = UtilClassBitmaps::CellsFromSize(size, int(cellSize));
    lattice.reserve(std::size_t(cells.width * cells.height));
    for (int i = 0; i < int(cells.width); ++i)
        for (int j = 0; j < int(cells.height); ++j)
            lattice.push_back(makeRect(i * cellSize, j * cellSize, cellSize, cellSize));
    return lattice;
}

}  // namespace qvx
