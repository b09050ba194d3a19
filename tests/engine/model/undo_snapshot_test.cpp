/*
 * Checks the snapshots behind undo and redo, from choosing cells to writing pixels back. Changed
 * rects, or a whole layer size, become a lattice of 128-pixel cells; compressContext cuts those
 * cells out of a bitmap as blocks; realizeContextOverContext puts them back. Blocks may move to
 * files in between, either directly through cacheContextBlock or in background work started by
 * cache, which tests wait for before looking at files or memory state. Most write-back tests dump
 * the pixels, spoil the bitmap and then require an exact match.
 */
#include "UndoFixture.h"

#include "engine/model/AbstractContext.h"
#include "engine/model/ContextBlock.h"
#include "engine/model/ContextManager.h"
#include "engine/storage/IOManager.h"
#include "platform/foundation/Files.h"
#include "platform/graphics/RectMath.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace qvx {
namespace {

using test::UndoTest;

// Side of a lattice cell in layer pixels. The expected rects below are written out for this value.
constexpr double kCell = 128.0;

// The seed makes the noise repeatable, and a different seed gives different pixels, so a block
// that was not written back shows up in the comparison.
std::unique_ptr<BitmapContext> randomBitmap(int w, int h, std::uint32_t seed) {
    auto b = BitmapContext::create(w, h);
    test::fillRandom(*b, seed);
    return b;
}

// ------------------------------------------------------------------------------ lattices

TEST(UndoLattice, CellsAreListedOnceInFirstReachOrder) {
    // Identity transform, view 512 x 512 points onto a 512 x 512 bitmap (scale 1).
    const Size space{512, 512};
    const std::vector<Rect> rects = {
        makeRect(10, 10, 20, 20),    // cell (0, 0)
        makeRect(40, 40, 10, 10),    // cell (0, 0) again
        makeRect(300, 10, 10, 10),   // cell (2, 0)
        makeRect(120, 200, 20, 10),  // cells (0, 1) and (1, 1), straddling x = 128
        makeRect(20, 20, 5, 5),      // (0, 0) a third time
    };
    const auto cells = ContextManager::getCompressionLatticeFromRectArray(rects, AffineTransform::identity(), kCell,
                                                                           space, space);
    // Order follows the input rects, not the grid: (2, 0) comes before (0, 1) because its rect
    // came earlier. The straddling rect covers x 120..140, so it adds column 0 and then column 1.
    const std::vector<Rect> expected = {makeRect(0, 0, 128, 128), makeRect(256, 0, 128, 128),
                                        makeRect(0, 128, 128, 128), makeRect(128, 128, 128, 128)};
    EXPECT_EQ(cells, expected);
}

TEST(UndoLattice, ViewPointsMapOntoLayerPixelsWithTheTransform) {
    // A 256 x 256 point view onto a 512 x 512 pixel layer: points scale by 2. With the canvas
    // zoomed 2x about the centre, the view point (192, 192) is layer point (160, 160), pixel 320.
    const Size view{256, 256}, layer{512, 512};
    // 70..74 doubles to pixels 140..148, which is cell 1 on both axes. Without the scaling it
    // would be cell 0.
    const auto plain = ContextManager::getCompressionLatticeFromRectArray(
        {makeRect(70, 70, 4, 4)}, AffineTransform::identity(), kCell, view, layer);
    EXPECT_EQ(plain, std::vector<Rect>{makeRect(128, 128, 128, 128)});
    // The zoom is undone about the centre (128, 128) before scaling: 190..194 becomes 159..161,
    // then pixels 318..322, all in cell 2. With the zoom left in, pixels 380..388 would straddle
    // the cell border at 384 and give four cells.
    const auto zoomed = ContextManager::getCompressionLatticeFromRectArray(
        {makeRect(190, 190, 4, 4)}, AffineTransform::makeScale(2, 2), kCell, view, layer);
    EXPECT_EQ(zoomed, std::vector<Rect>{makeRect(256, 256, 128, 128)});
}

TEST(UndoLattice, FullLatticeOfA1000PixelLayerHas8ColumnsAndClippedEdgeBlocks) {
    const auto lattice = AbstractContext::allocFullCompressionLatticeFromSize({1000, 300}, kCell);
    // Sizes round up to whole cells: 1000 / 128 gives 8 columns and 300 / 128 gives 3 rows. The
    // block at column c and row r has index 3 * c + r.
    ASSERT_EQ(lattice.size(), 8u * 3u);
    EXPECT_EQ(lattice[1], makeRect(0, 128, 128, 128));  // columns outer, rows inner
    EXPECT_EQ(lattice.back(), makeRect(896, 256, 128, 128));
    auto bitmap = randomBitmap(1000, 300, 1);
    auto snapshot = ContextManager::compressContext(*bitmap, lattice, 3);
    // Lattice cells keep their full size, and compressContext clips them to the bitmap: 1000 - 896
    // = 104 wide and 300 - 256 = 44 high. Index 21 is column 7, row 0, so it is clipped in width
    // alone.
    EXPECT_EQ(snapshot->getBlocks().back()->rect(), makeRect(896, 256, 104, 44));
    EXPECT_EQ(snapshot->getBlocks()[21]->rect(), makeRect(896, 0, 104, 128));
}

TEST(UndoLattice, RectsOutsideTheLayerOrDegenerateGiveNoCells) {
    const Size s{256, 256};
    // The rects are null, wholly off the layer, too far away for an integer cell index, and
    // without area. Each must give an empty list, not a cell clamped to the border.
    for (Rect r : {Rect::null(), makeRect(-50, -50, 10, 10), makeRect(1e300, 0, 10, 10), makeRect(5, 5, 0, 0)})
        EXPECT_TRUE(ContextManager::sizeHashRect(r, s, kCell).empty());
}

// ------------------------------------------------------------------------------ exact write-back

TEST_F(UndoTest, FullSnapshotRestoresEveryPixelExactlyOnALayerNotAMultipleOf128) {
    auto layer = randomBitmap(1000, 300, 7);
    const auto before = test::pixelsOf(*layer);
    auto snapshot = ContextManager::compressContext(
        *layer, AbstractContext::allocFullCompressionLatticeFromSize({1000, 300}, kCell), 1);
    test::fillRandom(*layer, 8);  // the change
    layer->flip();                // callers write back into flipped bitmaps; that must not matter
    // The saved pixels may be translucent. Write-back has to replace what is there; blending them
    // over the changed pixels in this mode would give a mixture.
    layer->setBlendMode(BlendMode::Normal);
    ASSERT_TRUE(snapshot->realizeContextOverContext(*layer, AffineTransform::identity()));
    EXPECT_EQ(test::pixelsOf(*layer), before);
}

TEST_F(UndoTest, RedoSnapshotCutsTheSameRectsWithTheNegatedID) {
    auto layer = randomBitmap(300, 300, 2);
    auto undo = ContextManager::compressContext(*layer, {makeRect(0, 0, 128, 128), makeRect(256, 128, 128, 128)}, 5);
    test::paintRect(*layer, 0, 0, 300, 300, makePixel(255, 10, 20, 30));
    const auto after = test::pixelsOf(*layer);
    // This overload takes its rects from the undo snapshot, so both cover the same cells. It has
    // to run after the paint and before the undo, while the layer still holds the new pixels.
    auto redo = ContextManager::compressContext(*layer, *undo);
    EXPECT_EQ(redo->strokeID(), 18446744073709551611ull);  // 2^64 - 5
    ASSERT_EQ(redo->blockCount(), 2u);
    // The second cell starts at x = 256 on a 300-pixel layer, so 44 columns remain.
    EXPECT_EQ(redo->getBlocks()[1]->rect(), makeRect(256, 128, 44, 128));
    EXPECT_EQ(redo->getBlocks()[1]->cacheID(), "ContextBlock.18446744073709551611.{{256, 128}, {44, 128}}");
    ASSERT_TRUE(undo->realizeContextOverContext(*layer, AffineTransform::identity()));
    ASSERT_TRUE(redo->realizeContextOverContext(*layer, AffineTransform::identity()));
    // The paint also covered pixels outside the two cells. Neither write-back touches those, so
    // the whole layer matches again.
    EXPECT_EQ(test::pixelsOf(*layer), after);
}

TEST_F(UndoTest, NewContextRealizationHoldsTheBlocksOnATransparentBitmap) {
    auto layer = randomBitmap(256, 128, 3);
    auto snapshot = ContextManager::compressContext(*layer, {makeRect(128, 0, 128, 128)}, 1);
    auto real = snapshot->newContextRealization();
    ASSERT_TRUE(real);
    // The new bitmap uses the layer's coordinates: the block starts at x = 128, so (10, 10) is not
    // covered and stays transparent, while covered pixels appear at their old positions.
    EXPECT_EQ(real->pixel(10, 10), 0u);
    EXPECT_EQ(real->pixel(130, 5), layer->pixel(130, 5));
    EXPECT_EQ(real->pixel(255, 127), layer->pixel(255, 127));
}

// ------------------------------------------------------------------------------ the cache

TEST_F(UndoTest, CachedBlocksLiveInTheirOwnFolderAndComeBackExactly) {
    auto layer = randomBitmap(300, 200, 11);
    const auto before = test::pixelsOf(*layer);
    auto snapshot = ContextManager::compressContext(
        *layer, AbstractContext::allocFullCompressionLatticeFromSize({300, 200}, kCell), 4);
    snapshot->cache();
    waitForBackgroundWork();
    for (const auto& block : snapshot->getBlocks()) {
        EXPECT_FALSE(block->isInMemory());
        EXPECT_TRUE(files::exists(block->cachePath())) << block->cacheID();
        // A block file directly in the caches directory would be lost in the flush below, and with
        // it the only copy of its pixels.
        EXPECT_NE(block->cachePath().parent_path(), files::cachesDirectory());
    }
    // Opening another drawing empties the top of Caches; the open drawing's blocks survive it.
    ASSERT_TRUE(files::writeAtomically(IOManager::getFullTempPath("stray"), Data{1, 2, 3}));
    IOManager::flushCache();
    EXPECT_FALSE(files::exists(IOManager::getFullTempPath("stray")));
    // Two rounds show that a write-back neither uses up the file nor brings the pixels back into
    // memory for good.
    for (int round = 0; round < 2; ++round) {
        test::fillRandom(*layer, 100 + round);
        ASSERT_TRUE(snapshot->realizeContextOverContext(*layer, AffineTransform::identity()));
        EXPECT_EQ(test::pixelsOf(*layer), before);
        for (const auto& block : snapshot->getBlocks()) EXPECT_FALSE(block->isInMemory());
    }
    // The path is copied out first because the block that knows it is freed on the next line.
    const auto path = snapshot->getBlocks()[0]->cachePath();
    snapshot.reset();
    EXPECT_FALSE(files::exists(path));  // freeing a block deletes its file
}

TEST_F(UndoTest, CacheRoundTripIsExactForEveryPremultipliedValue) {
    // 256 alphas x 256 channel values, only the valid (channel <= alpha) ones.
    auto layer = BitmapContext::create(256, 256);
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c) {
            // Capping at the alpha keeps the pixel validly premultiplied, and the two channels
            // derived from v stay within it too. For a = 100 and c = 200 the channels are 100, 50
            // and 0. A file format that divided by alpha and multiplied again could round some of
            // these values.
            const int v = std::min(a, c);
            layer->setPixel(c, a, makePixel(std::uint8_t(a), std::uint8_t(v), std::uint8_t(v / 2), std::uint8_t(a - v)));
        }
    const auto before = test::pixelsOf(*layer);
    auto snapshot = ContextManager::compressContext(
        *layer, AbstractContext::allocFullCompressionLatticeFromSize({256, 256}, kCell), 9);
    snapshot->cache();
    waitForBackgroundWork();
    // With the layer cleared and the blocks written out, the restored pixels can come from the
    // files alone.
    layer->clearAll();
    ASSERT_TRUE(snapshot->realizeContextOverContext(*layer, AffineTransform::identity()));
    EXPECT_EQ(test::pixelsOf(*layer), before);
}

TEST_F(UndoTest, AFailedCacheWriteKeepsThePixelsInMemory) {
    auto layer = randomBitmap(128, 128, 12);
    const auto before = test::pixelsOf(*layer);
    auto snapshot = ContextManager::compressContext(*layer, {makeRect(0, 0, 128, 128)}, 2);
    // The writer replaces the real one for the whole process, so it must be put back before the
    // test ends.
    ContextBlock::setFileWriterForTesting([](const std::filesystem::path&, const std::uint8_t*, std::size_t) {
        return false;  // a full disk
    });
    // Called directly, the write reports its result at once and needs no waiting. EXPECT is used
    // because an ASSERT would leave the test before the writer is reset.
    EXPECT_FALSE(snapshot->getBlocks()[0]->cacheContextBlock());
    ContextBlock::setFileWriterForTesting({});
    EXPECT_TRUE(snapshot->getBlocks()[0]->isInMemory());
    layer->clearAll();
    ASSERT_TRUE(snapshot->realizeContextOverContext(*layer, AffineTransform::identity()));
    EXPECT_EQ(test::pixelsOf(*layer), before);
}

// IDs are negated for redo, which cannot tell the two snapshots apart when the ID is 0. Their
// cache IDs are equal, so the file paths have to differ; otherwise the second write would replace
// the first snapshot's pixels.
TEST_F(UndoTest, EntryZeroUndoAndRedoBlocksDoNotShareAFile) {
    auto layer = randomBitmap(128, 128, 13);
    const auto before = test::pixelsOf(*layer);
    auto undo = ContextManager::compressContext(*layer, {makeRect(0, 0, 128, 128)}, 0);
    test::paintRect(*layer, 0, 0, 128, 128, makePixel(255, 255, 0, 0));
    const auto after = test::pixelsOf(*layer);
    auto redo = ContextManager::compressContext(*layer, *undo);
    ASSERT_EQ(redo->strokeID(), 0u);  // -0 is 0
    EXPECT_EQ(undo->getBlocks()[0]->cacheID(), redo->getBlocks()[0]->cacheID());
    EXPECT_NE(undo->getBlocks()[0]->cachePath(), redo->getBlocks()[0]->cachePath());
    undo->cache();
    redo->cache();
    waitForBackgroundWork();
    ASSERT_TRUE(undo->realizeContextOverContext(*layer, AffineTransform::identity()));
    EXPECT_EQ(test::pixelsOf(*layer), before);
    ASSERT_TRUE(redo->realizeContextOverContext(*layer, AffineTransform::identity()));
    EXPECT_EQ(test::pixelsOf(*layer), after);
    undo.reset();  // deleting one snapshot's files leaves the other's
    layer->clearAll();
    ASSERT_TRUE(redo->realizeContextOverContext(*layer, AffineTransform::identity()));
    EXPECT_EQ(test::pixelsOf(*layer), after);
}

TEST_F(UndoTest, AMissingCacheFileIsReportedAndWritesNothing) {
    auto layer = randomBitmap(128, 128, 14);
    auto snapshot = ContextManager::compressContext(*layer, {makeRect(0, 0, 128, 128)}, 6);
    // Success means the pixels now live in the file alone, so removing it leaves the block with
    // nothing to restore.
    ASSERT_TRUE(snapshot->getBlocks()[0]->cacheContextBlock());
    std::filesystem::remove(snapshot->getBlocks()[0]->cachePath());
    layer->clearAll();
    EXPECT_FALSE(snapshot->realizeContextOverContext(*layer, AffineTransform::identity()));
    // The failed write-back must leave the cleared pixel as it was.
    EXPECT_EQ(layer->pixel(5, 5), 0u);
    EXPECT_FALSE(snapshot->getBlocks()[0]->cacheContextBlock());  // no pixels to cache
}

TEST_F(UndoTest, WritingBackWhileTheCacheTaskRunsIsAlwaysExact) {
    auto layer = randomBitmap(512, 512, 15);
    const auto before = test::pixelsOf(*layer);
    auto snapshot = ContextManager::compressContext(
        *layer, AbstractContext::allocFullCompressionLatticeFromSize({512, 512}, kCell), 8);
    // There is deliberately no wait here. During the loop a block may be in memory, on its way to
    // disk or already in its file, and each write-back must be exact in all three states.
    snapshot->cache();
    for (int i = 0; i < 5; ++i) {
        test::paintRect(*layer, 0, 0, 512, 512, makePixel(255, 1, 2, 3));
        ASSERT_TRUE(snapshot->realizeContextOverContext(*layer, AffineTransform::identity()));
        ASSERT_EQ(test::pixelsOf(*layer), before);
    }
    snapshot.reset();  // freed while the task may still hold the blocks
    waitForBackgroundWork();
    // Whichever side lets go of a block last, its file must be gone, even if the write finished
    // after the snapshot was freed.
    EXPECT_TRUE(files::contentsOfDirectory(IOManager::getUndoBlockDirectory()).empty());
}

}  // namespace
}  // namespace qvx
