#pragma once
// One square block of an undo snapshot: the pixels of a 128-pixel cell of a layer as they were
// at one moment, kept in memory or in a cache file, and written back over a layer on undo or redo.
//
// The block's bitmap holds the cell's rows upside down (the last row first); its cache file is a
// PNG of the bitmap as stored. A block's pixels are exact: writing it back gives the very words
// that were cut, alpha included, and the PNG round trip is exact too (premultiplied -> straight ->
// premultiplied gives the same word back).
//
// Threads: the memory-warning cache runs on a background queue while undo runs on the main
// thread, so every operation that touches the bitmap or the file takes the block's lock. A
// block is shared (std::shared_ptr) between its snapshot and a pending cache task, so neither
// outlives the other's use.

#include "platform/foundation/Geometry.h"
#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/BitmapContext.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace qvx {

class ContextBlock {
public:
    // Cuts `rect` (pixels from the top-left, made integral and clipped to the bitmap) out of the
    // source, rows stored upside down. The rect kept is the clipped one, so an edge block of a
    // layer whose size is not a multiple of the cell writes back 1:1. A rect that misses the
    // bitmap gives a block without pixels (rect null), which writes nothing.
    ContextBlock(const BitmapContext& source, Rect rect, std::uint64_t ID);
    // Deletes the cache file when there is one.
    ~ContextBlock();
    ContextBlock(const ContextBlock&) = delete;
    ContextBlock& operator=(const ContextBlock&) = delete;

    // Writes the block into the target at TransformRectSpace(rect, t, contextSize, target size),
    // with Copy semantics: that rect receives exactly the stored pixels, whatever the target's
    // current transform, clip or blend mode. A cached block reads its file for the write and
    // drops the pixels again afterwards. False (logged) when the pixels could not be had.
    bool writeSelfOntoContext(BitmapContext& target, const AffineTransform& t);

    // "ContextBlock.<blockStrokeIndex>.{{x, y}, {w, h}}".
    std::string cacheID() const;
    // Where the cache file goes (see IOManager::getUndoBlockPath): the name is cacheID() made
    // unique per block, in a folder of this process that emptying Caches leaves alone. Once
    // written, the block keeps using the path it wrote to.
    std::filesystem::path cachePath() const;

    // Moves the pixels to the cache file: encodes them as PNG and writes the file atomically;
    // only when the write succeeded is the bitmap freed (so a failed write loses nothing). False
    // when there is no bitmap (logged) or the write failed (logged; the block stays in memory).
    bool cacheContextBlock();
    // Reads the cache file back into memory when the block has no bitmap. The file is kept.
    // False (logged) when the file is missing or gives no image of the block's size.
    bool unCache();
    // Deletes the cache file when it exists (the block must then hold its pixels to stay useful).
    void cleanupCache();

    Rect rect() const { return rect_; }
    void setRect(Rect r) { rect_ = r; }
    Size contextSize() const { return contextSize_; }
    std::uint64_t blockStrokeIndex() const { return blockStrokeIndex_; }
    bool isInMemory() const;
    bool isCached() const;  // a cache file was written and not deleted

    // Tests only: replaces the file write (path, PNG bytes -> success) so a failing disk can be
    // simulated; an empty function restores the real write.
    using FileWriter = std::function<bool(const std::filesystem::path&, const std::uint8_t*, std::size_t)>;
    static void setFileWriterForTesting(FileWriter writer);

private:
    bool loadLocked();  // the file into context_; lock held
    std::uint64_t serial_;  // process-unique, names the cache file
    Size contextSize_;
    std::unique_ptr<BitmapContext> context_;  // null while the block lives in its file alone
    std::uint64_t blockStrokeIndex_;
    Rect rect_;
    bool fileWritten_ = false;
    std::filesystem::path cacheFile_;  // where the file was written (the home may change later)
    mutable std::mutex mutex_;
};

using ContextBlockRef = std::shared_ptr<ContextBlock>;

}  // namespace qvx
