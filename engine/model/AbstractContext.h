#pragma once
// An undo snapshot: the blocks of a layer bitmap that one change touched, with the size of the
// bitmap and the ID of the entry. The undo snapshot of entry n carries ID n, its redo snapshot
// the same number negated in two's complement (2^64 - n).
//
// A snapshot's blocks never change after ContextManager made it; only their storage moves
// between memory and the Caches folder (cache / unCache). cache() runs on a background queue;
// writing back (realizeContextOverContext) may overlap it safely, block by block, because each
// block takes its own lock and the task holds the blocks by shared ownership.

#include "engine/model/ContextBlock.h"
#include "platform/foundation/Geometry.h"
#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qvx {

class AbstractContext {
public:
    AbstractContext(Size size, std::uint64_t ID);  // initWithSize:andID:

    // The block list (owned; made on first use).
    const std::vector<ContextBlockRef>& getBlocks() const { return blocks_; }
    void AddBlock(ContextBlockRef block);

    // Saves the target's drawing state, writes every block in list order onto it with the
    // transform (Copy: each block's rect receives exactly its pixels), restores the state.
    // False when any block could not be written (its file unreadable): the caller learns that the
    // layer was not fully restored.
    bool realizeContextOverContext(BitmapContext& target, const AffineTransform& t);
    // A new bitmap of the snapshot's size, flipped, with every block written in with the
    // identity. Null when no bitmap of that size can be made.
    std::unique_ptr<BitmapContext> newContextRealization();
    ImageRef realizeImage();

    // On a global queue of user-initiated priority, asks every block to cacheContextBlock.
    void cache();
    // Every block reads its file back, at once.
    void unCache();
    void cleanupCache() {}

    // Every cell (i*c, j*c, c, c) of CellsFromSize(size, c): columns outer, rows inner.
    static std::vector<Rect> allocFullCompressionLatticeFromSize(Size size, double cellSize);

    Size contextSize() const { return contextSize_; }
    std::uint64_t strokeID() const { return strokeID_; }
    bool cached() const { return cached_; }  // stays false: the blocks keep their own state
    std::size_t blockCount() const { return blocks_.size(); }

private:
    bool cached_ = false;
    Size contextSize_;
    std::uint64_t horizontalCells_ = 0;  // not filled
    std::uint64_t verticalCells_ = 0;    // not filled
    std::vector<ContextBlockRef> blocks_;
    std::uint64_t strokeID_;
};

}  // namespace qvx
