/*
 * Cuts one rectangle of pixels out of a bitmap, keeps it in memory or in a PNG file, and copies it
 * back over a target. The constructor stores the rows in reverse order and both copy helpers
 * reverse them again while writing. Caching swaps the bitmap for a file, and loadLocked, shared by
 * unCache and the write-back, brings it back. The block's mutex guards the bitmap and the file
 * state, while a separate global mutex guards the replaceable file writer.
 */
#include "engine/model/ContextBlock.h"

#include "engine/services/UtilClassBitmaps.h"
#include "engine/storage/IOManager.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/Png.h"
#include "platform/graphics/RectMath.h"

#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace qvx {

namespace {

// Atomic, so blocks built on different threads still get different numbers and with them different
// file names.
std::atomic<std::uint64_t> nextSerial{1};

std::mutex& writerMutex() {
    static std::mutex m;
    return m;
}

ContextBlock::FileWriter& writerSlot() {
    static ContextBlock::FileWriter writer;
    return writer;
}

// The writer is copied under the lock and called after it is released, so a slow write does not
// hold up other blocks or setFileWriterForTesting.
bool writeCacheFile(const std::filesystem::path& path, const Data& png) {
    ContextBlock::FileWriter writer;
    {
        std::lock_guard lock(writerMutex());
        writer = writerSlot();
    }
    if (writer) return writer(path, png.data(), png.size());
    std::string error;
    if (files::writeAtomically(path, png, &error)) return true;
    logLine("ContextBlock could not write %s: %s", path.c_str(), error.c_str());
    return false;
}

// The platform's rect-to-string form, "{{x, y}, {w, h}}".
std::string rectString(Rect r) {
    // With 17 digits a double takes at most 24 characters, so four of them plus the punctuation
    // fit well within 160.
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "{{%.17g, %.17g}, {%.17g, %.17g}}", r.origin.x, r.origin.y,
                  r.size.width, r.size.height);
    return buffer;
}

// Copies `source` (rows stored upside down) into `target` at (x0, y0), 1:1, clipped to the target.
void copyFlippedRows(const BitmapContext& source, BitmapContext& target, int x0, int y0) {
    const int w = source.width(), h = source.height();
    // xs and xe bound the source columns that land inside the target. With w = 128, x0 = -10 and a
    // target 100 wide they are 10 and 110, so 100 pixels go to target columns 0 to 99.
    const int xs = std::max(0, -x0), xe = std::min(w, target.width() - x0);
    if (xe <= xs) return;
    for (int j = 0; j < h; ++j) {
        const int ty = y0 + j;
        if (ty < 0 || ty >= target.height()) continue;
        const PixelWord* from = source.row(h - 1 - j);
        std::memcpy(target.row(ty) + x0 + xs, from + xs, std::size_t(xe - xs) * sizeof(PixelWord));
    }
}

// Nearest-neighbour copy of the (upside-down) source into the target rect; used only when a
// snapshot is written back onto a bitmap of another size or under a transform.
void copyFlippedScaled(const BitmapContext& source, BitmapContext& target, Rect dest) {
    const Rect r = rectIntersection(rectIntegral(dest), makeRect(0, 0, target.width(), target.height()));
    if (rectIsEmpty(r) || rectIsEmpty(dest)) return;
    const int w = source.width(), h = source.height();
    // Source pixels per target pixel: 128 rows spread over 256 give sy = 0.5.
    const double sx = w / dest.size.width, sy = h / dest.size.height;
    for (int y = int(r.origin.y); y < int(rectGetMaxY(r)); ++y) {
        // Samples at the pixel's centre: with sy = 0.5 and the rect at 0, y = 3 gives 1.75, so j =
        // 1, stored in row 126 of 128. The clamp is needed because rectIntegral can take in border
        // pixels whose centre lies just outside dest.
        const int j = std::clamp(int(std::floor((y + 0.5 - dest.origin.y) * sy)), 0, h - 1);
        const PixelWord* from = source.row(h - 1 - j);
        PixelWord* to = target.row(y);
        for (int x = int(r.origin.x); x < int(rectGetMaxX(r)); ++x) {
            const int i = std::clamp(int(std::floor((x + 0.5 - dest.origin.x) * sx)), 0, w - 1);
            to[x] = from[i];
        }
    }
}

}  // namespace

ContextBlock::ContextBlock(const BitmapContext& source, Rect rect, std::uint64_t ID)
    : serial_(nextSerial.fetch_add(1)),
      contextSize_{double(source.width()), double(source.height())},
      blockStrokeIndex_(ID),
      rect_(rectIntersection(rectIntegral(rect), makeRect(0, 0, source.width(), source.height()))) {
    // A null rect marks a block that covered nothing, which counts as success on write-back. If
    // making the bitmap fails below, the rect stays, so a later write-back reports failure
    // instead.
    if (rectIsEmpty(rect_)) {
        rect_ = Rect::null();
        return;
    }
    const int x = int(rect_.origin.x), y = int(rect_.origin.y);
    const int w = int(rect_.size.width), h = int(rect_.size.height);
    context_ = BitmapContext::create(w, h);
    if (!context_) {
        logLine("ContextBlock could not make a bitmap of %d x %d", w, h);
        return;
    }
    // For a block 128 high, source row y goes to row 127 and source row y + 127 to row 0.
    for (int j = 0; j < h; ++j)
        std::memcpy(context_->row(h - 1 - j), source.row(y + j) + x, std::size_t(w) * sizeof(PixelWord));
}

ContextBlock::~ContextBlock() {
    std::lock_guard lock(mutex_);
    if (fileWritten_) {
        // The error_code form keeps a failed delete from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove(cacheFile_, ec);
    }
}

std::string ContextBlock::cacheID() const {
    return "ContextBlock." + std::to_string(blockStrokeIndex_) + "." + rectString(rect_);
}

std::filesystem::path ContextBlock::cachePath() const {
    // The serial keeps the undo and redo blocks of entry 0 (whose IDs are both 0) and the
    // blocks of two drawings apart.
    return IOManager::getUndoBlockPath(cacheID() + "." + std::to_string(serial_));
}

bool ContextBlock::isInMemory() const {
    std::lock_guard lock(mutex_);
    return context_ != nullptr;
}

bool ContextBlock::isCached() const {
    std::lock_guard lock(mutex_);
    return fileWritten_;
}

// The bitmap is released last, after the file is written and its path recorded, so each earlier
// return leaves the pixels in memory. A block whose pixels are already in its file alone also
// returns false here.
bool ContextBlock::cacheContextBlock() {
    std::lock_guard lock(mutex_);
    if (!context_) {
        logLine("%s aborted as there is no context", "cacheContextBlock");
        return false;
    }
    auto png = encodePng(*context_->makeImage(), /*fast=*/true);
    if (!png) {
        logLine("cacheContextBlock could not encode %s", cacheID().c_str());
        return false;
    }
    const auto path = cachePath();
    if (!writeCacheFile(path, *png)) return false;  // the pixels stay in memory
    cacheFile_ = path;
    fileWritten_ = true;
    context_.reset();
    return true;
}

// The caller must hold mutex_. The mutex is not recursive, so locking it here would deadlock
// unCache and writeSelfOntoContext.
bool ContextBlock::loadLocked() {
    if (context_) return true;
    const auto& path = cacheFile_;
    if (!fileWritten_ || !files::exists(path)) {
        logLine("%s could not find file", "unCache");
        return false;
    }
    std::string error;
    ImageRef image = readPngFile(path, &error);
    // The copy helpers take their extent from the stored bitmap, so an image of another size would
    // be written beyond the block's rect or leave part of it uncovered.
    if (!image || image->width() != int(rect_.size.width) || image->height() != int(rect_.size.height)) {
        logLine("%s NULL image from imageWithContentsOfFile: %s", "unCache", path.c_str());
        return false;
    }
    context_ = BitmapContext::createFromImage(*image);  // as stored: no flip
    return context_ != nullptr;
}

bool ContextBlock::unCache() {
    std::lock_guard lock(mutex_);
    return loadLocked();
}

void ContextBlock::cleanupCache() {
    std::lock_guard lock(mutex_);
    if (!fileWritten_) return;
    std::error_code ec;
    std::filesystem::remove(cacheFile_, ec);
    fileWritten_ = false;
}

// The lock is held from the load to the final release, so a cache task cannot drop the bitmap
// halfway through the copy.
bool ContextBlock::writeSelfOntoContext(BitmapContext& target, const AffineTransform& t) {
    std::lock_guard lock(mutex_);
    if (rect_.isNull()) return true;  // a block that covered nothing restores nothing
    const bool hadToRead = !context_;
    if (!loadLocked()) return false;
    const Size targetSize{double(target.width()), double(target.height())};
    if (t.isIdentity() && targetSize == contextSize_) {
        copyFlippedRows(*context_, target, int(rect_.origin.x), int(rect_.origin.y));
    } else {
        const Rect dest = UtilClassBitmaps::TransformRectSpace(rect_, t, contextSize_, targetSize, 1.0);
        // A dest of unchanged size on whole pixels can still be copied 1:1. An origin such as
        // 64.5, or a changed size, goes through the scaled copy.
        if (std::abs(dest.size.width - rect_.size.width) < 1e-9 &&
            std::abs(dest.size.height - rect_.size.height) < 1e-9 &&
            dest.origin.x == std::floor(dest.origin.x) && dest.origin.y == std::floor(dest.origin.y))
            copyFlippedRows(*context_, target, int(dest.origin.x), int(dest.origin.y));
        else
            copyFlippedScaled(*context_, target, dest);
    }
    if (hadToRead) context_.reset();  // the file stays the only copy
    return true;
}

// Affects writes that start later; one that has already copied the old writer finishes with it.
void ContextBlock::setFileWriterForTesting(FileWriter writer) {
    std::lock_guard lock(writerMutex());
    writerSlot() = std::move(writer);
}

}  // namespace qvx
