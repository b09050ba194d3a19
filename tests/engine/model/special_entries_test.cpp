/*
 * Checks the undo entries for clearing, erasing, transforming a layer and pasting. A test keeps
 * the pixels from before and after an action, then compares them exactly with what undo and redo
 * leave behind. Pixels live in the layer's context and points in its sketch_hash, so an entry that
 * changes both has to restore both, and undo and redo are handed that index. The paste tests put
 * an in-memory pasteboard in place of the general one, because an entry reads it when it is built.
 */
#include "UndoFixture.h"

#include "engine/model/ClearLayer.h"
#include "engine/model/EraseStroke.h"
#include "engine/model/ModelArchive.h"
#include "engine/model/PasteStroke.h"
#include "engine/model/TransformImageStroke.h"
#include "engine/services/GeometryHelpers.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Pasteboard.h"
#include "platform/graphics/Png.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qvx {
namespace {

using test::pixelsOf;

// Sorts by x and then y, so results can be compared without depending on the order in which the
// index hands out its cells.
std::vector<Point> positionsIn(SpatialHash& H) {
    std::vector<Point> out;
    for (const auto& p : H.getPoints()) out.push_back(p->CGPointValue);
    std::sort(out.begin(), out.end(), [](Point a, Point b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    return out;
}

void addPoints(Layer& layer, const std::vector<Point>& positions) {
    for (Point p : positions) layer.sketch_hash->addPoint(SketchPoint::newSketchPointWithCGPoint(p));
}

class SpecialEntries : public test::UndoTest {
protected:
    // The body runs after all members are initialised, so original is filled by now although it is
    // declared below layer.
    SpecialEntries() : layer(test::makeLayer(256, 256, 31)) { addPoints(*layer, original); }
    std::shared_ptr<Layer> layer;
    // Listed by rising x, the order positionsIn produces; a new position has to keep to it.
    const std::vector<Point> original{{40, 50}, {100, 60}, {200, 300}};
};

// ------------------------------------------------------------------------------ clear

TEST_F(SpecialEntries, ClearIsUndoneAndRedoneWithPixelsPointsAndItsCounter) {
    SpatialHash& H = *layer->sketch_hash;
    const auto before = pixelsOf(*layer->context());
    // Built while the layer still has its pixels and points. do_action then empties the index, and
    // the pixels are cleared separately.
    auto entry = std::make_unique<ClearLayer>(layer.get(), AffineTransform::identity(), 4);
    entry->do_action(AffineTransform::identity());
    EXPECT_TRUE(positionsIn(H).empty());
    layer->context()->clearAll();  // the drawing clears the pixels afterwards
    const auto cleared = pixelsOf(*layer->context());
    EXPECT_EQ(entry->abstractContextForUndo()->blockCount(), 4u);  // every cell of the layer

    ASSERT_TRUE(entry->undo(&H));
    EXPECT_EQ(pixelsOf(*layer->context()), before);
    EXPECT_EQ(positionsIn(H), original);
    EXPECT_EQ(QuorvixActions::getActionCount(ClearLayer::kUndoDeleteAction), 1);
    ASSERT_TRUE(entry->redo(&H));
    EXPECT_EQ(pixelsOf(*layer->context()), cleared);
    EXPECT_TRUE(positionsIn(H).empty());
    ASSERT_TRUE(entry->undo(&H));
    EXPECT_EQ(positionsIn(H), original);
    // The count was 1 after the first undo and is 2 now, so the redo in between added nothing.
    EXPECT_EQ(QuorvixActions::getActionCount(ClearLayer::kUndoDeleteAction), 2);  // every undo counts
}

// ------------------------------------------------------------------------------ erase

TEST_F(SpecialEntries, EraseUndoBringsBackPixelsAndErasedPointsOnce) {
    SpatialHash& H = *layer->sketch_hash;
    const auto before = pixelsOf(*layer->context());
    EraseStroke entry(layer.get(), AffineTransform::identity(), 6);
    EXPECT_TRUE(entry.eraser());
    entry.setOutputFrameSize({128, 128});
    entry.strokeStart(QVXPoint{}, 10);
    auto p = SketchPoint::newSketchPointWithCGPoint({20, 25});
    // Given in points, while the bitmap has two pixels to a point: 256 pixels against a frame of
    // 128. (18, 23, 4, 4) therefore covers the pixels (36, 46, 8, 8) painted below.
    p->setChangedRec(makeRect(18, 23, 4, 4));
    // Comes before the painting, so that the entry learns the area while it still shows its old
    // contents.
    entry.stroke(p);
    test::paintRect(*layer->context(), 36, 46, 8, 8, 0);  // erased pixels, cell (0, 0)
    const auto after = pixelsOf(*layer->context());
    // The test takes the point out of the index itself and then hands it to the entry, which must
    // put it back on undo and take it out again on redo.
    H.removePoint(original[0]);
    entry.addErasedPoints({SketchPoint::newSketchPointWithCGPoint(original[0])}, false);
    entry.strokeEnd(QVXPoint{});

    ASSERT_TRUE(entry.undo(&H));
    // A plain add on each undo would leave (40, 50) in the index twice, and the list below would
    // have four positions.
    ASSERT_TRUE(entry.undo(&H));  // twice: still one copy of the point
    EXPECT_EQ(pixelsOf(*layer->context()), before);
    EXPECT_EQ(positionsIn(H), original);
    ASSERT_TRUE(entry.redo(&H));
    EXPECT_EQ(pixelsOf(*layer->context()), after);
    EXPECT_EQ(positionsIn(H), (std::vector<Point>{original[1], original[2]}));
}

// ------------------------------------------------------------------------------ layer transform

struct FakeView : CanvasTransformView {
    AffineTransform t;
    AffineTransform viewTransform() const override { return t; }
    Point viewAnchorPoint() const override { return {0.5, 0.5}; }
};

TEST_F(SpecialEntries, TransformMovesPixelsAndPointsAndUndoRedoRestoreBoth) {
    SpatialHash& H = *layer->sketch_hash;
    const auto before = pixelsOf(*layer->context());
    FakeView view;
    view.t = AffineTransform::makeTranslation(10, 0);  // 10 points = 20 pixels on the tablet
    auto entry = std::make_unique<TransformImageStroke>(nullptr, &view, layer.get(), 8);
    entry->do_action(AffineTransform::identity());
    BitmapContext& bitmap = *layer->context();
    const std::vector<PixelWord> after = pixelsOf(bitmap);
    // Samples the first, a middle and the last row. x stops at 235 because 235 + 20 = 255 is the
    // last column, so each moved pixel is still inside the layer.
    for (int y : {0, 77, 255})
        for (int x : {0, 100, 235}) EXPECT_EQ(after[std::size_t(y) * 256 + std::size_t(x) + 20], before[std::size_t(y) * 256 + std::size_t(x)]) << x << "," << y;
    EXPECT_EQ(bitmap.pixel(5, 5), 0u);  // uncovered by the moved picture
    std::vector<Point> moved;
    // Points move by the view's 10 units, not by the 20 pixels of the picture: only the bitmap is
    // scaled.
    for (Point p : original) moved.push_back({p.x + 10, p.y});
    EXPECT_EQ(positionsIn(H), moved);

    ASSERT_TRUE(entry->undo(&H));
    EXPECT_EQ(pixelsOf(bitmap), before);
    EXPECT_EQ(positionsIn(H), original);
    ASSERT_TRUE(entry->redo(&H));
    EXPECT_EQ(pixelsOf(bitmap), after);
    EXPECT_EQ(positionsIn(H), moved);
}

TEST_F(SpecialEntries, TransformWithoutAUsableViewLeavesTheLayerAlone) {
    const auto before = pixelsOf(*layer->context());
    FakeView degenerate;
    degenerate.t = AffineTransform{0, 0, 0, 0, 0, 0};  // what a missing view answers
    // Both entries are cast to one pointer type, as the braced list needs a single type to loop
    // over.
    for (const CanvasTransformView* view : {static_cast<const CanvasTransformView*>(nullptr),
                                            static_cast<const CanvasTransformView*>(&degenerate)}) {
        TransformImageStroke entry(nullptr, view, layer.get(), 2);
        entry.do_action(AffineTransform::identity());
        EXPECT_EQ(pixelsOf(*layer->context()), before);
        EXPECT_EQ(positionsIn(*layer->sketch_hash), original);
        // An entry that changed nothing still reports that it can be undone, so it keeps its place
        // among the others.
        EXPECT_TRUE(entry.canUndo());
    }
}

// ------------------------------------------------------------------------------ paste

class Paste : public test::UndoTest {
protected:
    Paste() {
        registerModelArchiveClasses();
        // The general pasteboard is shared by the whole process. The previous one is kept here and
        // put back by the destructor.
        previous_ = Pasteboard::setGeneral(board);
        auto bitmap = BitmapContext::create(64, 64);
        // Two pixels of different colours mark the corner: one would show where the picture went,
        // and the second shows its direction, which tells a half turn from a mirroring.
        bitmap->setPixel(0, 0, red);
        bitmap->setPixel(1, 0, makePixel(255, 0, 255, 0));
        image = bitmap->makeImage();
        png = *encodePng(*image);
        layer = Layer::initWithContext(BitmapContext::create(64, 64), "paste-layer");
    }
    ~Paste() override { Pasteboard::setGeneral(previous_); }

    // Wraps the members in a list as the archive's root, the form decodePointData accepts.
    static Data pointArchive(std::vector<CodablePtr> members) {
        ArchivedCollection list(false, std::move(members));
        return *archiveRootObject(list, true);
    }

    const PixelWord red = makePixel(255, 255, 0, 0);
    std::shared_ptr<MemoryPasteboard> board = std::make_shared<MemoryPasteboard>();
    std::shared_ptr<Pasteboard> previous_;
    ImageRef image;
    Data png;
    std::shared_ptr<Layer> layer;
};

TEST_F(Paste, HeaderDecidesTheTurnAndIsCheckedBeforeUse) {
    Data wrongMagic = PasteHeader::make(true);
    // The header still asks for a turn, but with this byte changed the magic no longer matches and
    // the request must be ignored.
    wrongMagic[12] = 0;
    struct Case {
        const char* name;
        // Keeps a missing header apart from an empty one: the first adds no entry to the
        // pasteboard, the second adds one with zero bytes.
        std::optional<Data> header;
        bool turned;
    } cases[] = {
        {"no header", std::nullopt, false},
        {"rotated", PasteHeader::make(true), true},
        {"upright", PasteHeader::make(false), false},
        {"4 bytes", Data{6, 0, 0, 0}, false},
        {"9 bytes, byte 8 set", Data{6, 0, 0, 0, 0, 0, 0, 0, 1}, false},
        {"wrong magic", wrongMagic, false},
        {"empty", Data{}, false},
    };
    for (const auto& c : cases) {
        std::map<std::string, Data> typed;
        if (c.header) typed[kPasteDataType] = *c.header;
        board->setItem(png, typed);
        PasteStroke entry(layer.get(), AffineTransform::identity(), 3);
        ASSERT_TRUE(entry.Image()) << c.name;
        // A half turn of the 64 by 64 picture takes (0, 0) to (63, 63) and (1, 0) to (62, 63).
        EXPECT_EQ(entry.Image()->pixel(c.turned ? 63 : 0, c.turned ? 63 : 0), red) << c.name;
        EXPECT_EQ(entry.Image()->pixel(c.turned ? 62 : 1, c.turned ? 63 : 0), makePixel(255, 0, 255, 0)) << c.name;
    }
}

TEST_F(Paste, AMissingOrDamagedImageGivesNoImageAndDrawsNothing) {
    const auto before = pixelsOf(*layer->context());
    Data truncated(png.begin(), png.begin() + std::ptrdiff_t(png.size() / 2));
    // Covers no image, half a PNG and bytes that are no PNG. The header asks for a turn each time,
    // so the entry must cope with having nothing to turn.
    for (const std::optional<Data>& data : {std::optional<Data>{}, std::optional<Data>{truncated},
                                            std::optional<Data>{Data{1, 2, 3}}}) {
        board->setItem(data, {{kPasteDataType, PasteHeader::make(true)}});
        PasteStroke entry(layer.get(), AffineTransform::identity(), 1);
        EXPECT_FALSE(entry.hasImage());
        entry.do_action(AffineTransform::identity());
        EXPECT_EQ(pixelsOf(*layer->context()), before);
    }
    Pasteboard::setGeneral(nullptr);  // no pasteboard at all
    PasteStroke entry(layer.get(), AffineTransform::identity(), 1);
    EXPECT_FALSE(entry.hasImage());
}

TEST_F(Paste, PointArchiveIsAcceptedOnlyAsAListOfValidPoints) {
    // The cast to the common base lets points and other archived objects share one list.
    auto point = [](double x, double y) { return std::static_pointer_cast<Codable>(SketchPoint::newSketchPointWithCGPoint({x, y})); };
    auto valid = PasteStroke::decodePointData(pointArchive({point(1, 2), point(3, 4)}));
    ASSERT_TRUE(valid);
    ASSERT_EQ(valid->size(), 2u);
    EXPECT_EQ((*valid)[1]->CGPointValue, (Point{3, 4}));

    // One member of another class refuses the whole list; the valid point beside it is not
    // returned.
    EXPECT_FALSE(PasteStroke::decodePointData(pointArchive({point(1, 2), std::make_shared<ArchivedString>("x")})));
    auto single = SketchPoint::newSketchPointWithCGPoint({1, 1});
    // A single point is readable as an archive, but its root is not a list.
    EXPECT_FALSE(PasteStroke::decodePointData(*archiveRootObject(*single, true)));
    EXPECT_FALSE(PasteStroke::decodePointData(Data{0x62, 0x70, 0x6c, 0x69, 0x73, 0x74}));
    EXPECT_FALSE(PasteStroke::decodePointData(Data{}));

    board->setItem(png, {{kPointDataType, Data{9, 9, 9}}});
    PasteStroke entry(layer.get(), AffineTransform::identity(), 1);
    EXPECT_TRUE(entry.hasImage());  // bad points do not cost the image
    EXPECT_FALSE(entry.pastedPoints());
}

TEST_F(Paste, PasteIsUndoneAndRedoneExactly) {
    // No typed data means no header, so the picture goes in upright.
    board->setItem(png, {});
    const auto before = pixelsOf(*layer->context());
    auto entry = std::make_unique<PasteStroke>(layer.get(), AffineTransform::identity(), 5);
    entry->do_action(AffineTransform::identity());
    BitmapContext& bitmap = *layer->context();
    EXPECT_EQ(bitmap.pixel(0, 0), red);  // upright, at the top-left
    const auto after = pixelsOf(bitmap);
    ASSERT_TRUE(entry->undo(layer->sketch_hash.get()));
    EXPECT_EQ(pixelsOf(bitmap), before);
    ASSERT_TRUE(entry->redo(layer->sketch_hash.get()));
    EXPECT_EQ(pixelsOf(bitmap), after);
}

}  // namespace
}  // namespace qvx
