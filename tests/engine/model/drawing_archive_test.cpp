// The drawing file: what a written drawing reads back as, how files of older versions open,
// how damaged files are refused, and that a failed save never harms the file already there.

#include "engine/model/DrawingArchive.h"
#include "engine/services/UtilClass.h"
#include "engine/storage/IOManager.h"
#include "engine/storage/StorageTestSupport.h"
#include "platform/foundation/ArchiveEncoder.h"
#include "platform/foundation/ArchiveObjects.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/graphics/Png.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <numbers>
#include <sys/resource.h>

namespace qvx {
namespace {

constexpr const char* kUuid = "6B1E0C2A-44F0-4B8E-9D52-0A3C5E7F9B11";

// An archive whose root claims to be a drawing and holds exactly the keys a case writes: the
// files of older versions, and damaged ones.
struct HandMadeArchive : Codable {
    std::string name = Drawing::kArchiveClassName;
    // Must be set before archiving, since calling an empty std::function throws.
    std::function<void(ArchiveEncoder&)> write;
    std::string className() const override { return name; }
    void encodeWithCoder(ArchiveEncoder& coder) override { write(coder); }
};

// Uses EXPECT because ASSERT cannot return from a function with a result. A failed encoding is
// reported with its error text and gives empty bytes, so the calling test goes on.
Data handMade(std::function<void(ArchiveEncoder&)> write, std::string rootClass = Drawing::kArchiveClassName) {
    HandMadeArchive root;
    root.name = std::move(rootClass);
    root.write = std::move(write);
    std::string error;
    std::optional<Data> bytes = archive(root, false, &error);
    EXPECT_TRUE(bytes) << error;
    return bytes.value_or(Data{});
}

class DrawingArchiveTest : public test::StorageTest {
protected:
    std::filesystem::path dataFile() const { return *IOManager::dataPathForUUID(kUuid); }

    // The drawing read from `bytes` stored as kUuid's data file.
    std::unique_ptr<Drawing> open(const Data& bytes) {
        // The bytes land exactly where loadDrawing looks for this UUID, so each case goes through
        // the real load and replaces the file of the case before.
        writeBytes(dataFile(), bytes);
        return Drawing::loadDrawing(kUuid);
    }
};

TEST_F(DrawingArchiveTest, ASavedDrawingReadsBackWithItsLayersColoursPaperRotationAndUUIDs) {
    Drawing drawing(kUuid);
    test::drawStrokes(drawing);
    // Soft edges: partly transparent pixels, where premultiplied storage could lose a step.
    int soft = 0;
    const BitmapContext& top = *drawing.layer_manager()->getTopContext();
    for (int y = 0; y < top.height(); ++y)
        for (int x = 0; x < top.width(); ++x) soft += alphaOf(top.pixel(x, y)) > 0 && alphaOf(top.pixel(x, y)) < 255;
    // Each pixel that is neither clear nor opaque adds one to the count. Without enough of them
    // the layer comparison below could pass while soft edges lose precision, so the test stops
    // here.
    ASSERT_GT(soft, 20);
    drawing.setDrawColor(Color(0.25, 0.5, 0.75, 1.0));
    drawing.setBackgroundColor(Color(0.9, 0.85, 0.7, 1.0));
    drawing.setRotation(std::numbers::pi / 2);
    drawing.setBackgroundDrawingUUID("0F0E0D0C-0B0A-4908-8706-050403020100");
    drawing.setReferenceDrawingUUID("1F0E0D0C-0B0A-4908-8706-050403020100");
    drawing.setReferenceDrawingRect(makeRect(1, 2, 3, 4));
    drawing.setBackgroundImageName("paper-2");

    ASSERT_TRUE(drawing.Save());
    std::unique_ptr<Drawing> back = Drawing::loadDrawing(kUuid);
    ASSERT_TRUE(back);

    test::expectSameLayers(drawing, *back);
    EXPECT_EQ(back->drawColor(), drawing.drawColor());
    ASSERT_TRUE(back->backgroundImage());
    // The paper image is kept as written, so the paper colour is not read back.
    EXPECT_FALSE(back->backgroundColor());
    EXPECT_EQ(back->backgroundImage()->copyPixels(), drawing.backgroundImage()->copyPixels());
    // The angle is stored in single precision: pi/2 comes back as about 1.57079637 instead of
    // 1.57079633. Rounding the expected value the same way allows an exact comparison.
    EXPECT_EQ(back->rotation(), double(float(std::numbers::pi / 2)));
    EXPECT_EQ(back->uuid(), kUuid);
    EXPECT_EQ(back->backgroundDrawingUUID(), drawing.backgroundDrawingUUID());
    EXPECT_EQ(back->referenceDrawingUUID(), drawing.referenceDrawingUUID());
    EXPECT_EQ(back->referenceDrawingRect(), makeRect(1, 2, 3, 4));
    EXPECT_EQ(back->backgroundImageName(), "paper-2");
    EXPECT_EQ(back->dataPath(), drawing.dataPath());
    EXPECT_TRUE(back->decoded());
    // No strokes and no undo history are stored.
    EXPECT_EQ(back->strokeCount(), 0u);
    EXPECT_FALSE(back->undoAvailable());
    EXPECT_FALSE(back->redoAvailable());
    // The scratch bitmap starts as a copy of the top layer.
    ASSERT_TRUE(back->scratchcontext());
    EXPECT_EQ(test::differingPixels(*back->scratchcontext(), *back->layer_manager()->getTopContext()), 0);
}

TEST_F(DrawingArchiveTest, PaperIsTheStoredColourOrWhiteWhenAFileHasNoPaperImage) {
    const Color sepia(0.8, 0.7, 0.5, 1.0);
    struct Case {
        const char* what;
        std::optional<Color> stored;
        Color expected;
    } cases[] = {{"with a colour", sepia, sepia}, {"with neither", std::nullopt, Color::white(1.0, 1.0)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written as a manager without layers, so the layer key is present, unlike in the files
        // from before layers further down. It lives outside the lambda because the encoder is
        // handed its address.
        LayerManager none;
        std::unique_ptr<Drawing> back = open(handMade([&](ArchiveEncoder& coder) {
            // The second case leaves the key out altogether, which is how a file without a paper
            // colour looks, rather than storing white.
            if (c.stored) coder.encodeColor(DrawingArchive::kBackgroundColorKey, *c.stored);
            coder.encodeObject(DrawingArchive::kLayerManagerKey, &none);
        }));
        ASSERT_TRUE(back);
        ASSERT_TRUE(back->backgroundColor());
        EXPECT_EQ(*back->backgroundColor(), c.expected);
        ASSERT_TRUE(back->backgroundImage());
        // One pixel is enough for a plain paper. The expected word is made by imageWithColor too,
        // so the rounding of a channel such as 0.7 (178.5 of 255) need not be worked out here.
        EXPECT_EQ(back->backgroundImage()->pixel(0, 0),
                  UtilClass::imageWithColor(c.expected, makeRect(0, 0, 1, 1))->pixel(0, 0));
    }
}

TEST_F(DrawingArchiveTest, RotationOfOlderFilesComesFromTheirOrientation) {
    struct Case {
        std::optional<float> rotation;
        std::optional<int> orientation;
        // In radians: orientation 2 is a half turn, 3 and 4 are quarter turns in opposite
        // directions, and 1, 5 or a missing value mean no turn.
        double expected;
    } cases[] = {
        {std::nullopt, 2, std::numbers::pi},     {std::nullopt, 3, -std::numbers::pi / 2},
        {std::nullopt, 4, std::numbers::pi / 2}, {std::nullopt, 1, 0},
        {std::nullopt, 5, 0},                    {std::nullopt, std::nullopt, 0},
        {0.5f, 3, 0.5},  // a stored rotation wins
    };
    for (const Case& c : cases) {
        // A missing orientation shows as -1 in the trace, to tell it from a stored number.
        SCOPED_TRACE(::testing::Message() << "orientation " << c.orientation.value_or(-1));
        std::unique_ptr<Drawing> back = open(handMade([&](ArchiveEncoder& coder) {
            if (c.rotation) coder.encodeFloat(DrawingArchive::kRotationKey, *c.rotation);
            if (c.orientation) coder.encodeInteger(DrawingArchive::kLegacyOrientationKey, *c.orientation);
        }));
        ASSERT_TRUE(back);
        // The tolerance leaves room for single precision, where pi is off by about 0.00000009.
        EXPECT_NEAR(back->rotation(), c.expected, 1e-6);
        // The stored orientation is still readable when it did not decide the angle: the last case
        // turns by 0.5 and yet reports 3. A missing one reads as 0.
        EXPECT_EQ(back->legacyOrientation(), c.orientation.value_or(0));
    }
}

TEST_F(DrawingArchiveTest, TheLayoutFromBeforeLayersOpensWithTwoLayers) {
    // The old single image beside the archive, and the old point index inside it.
    const Size px = UtilClass::screenSizePotraitInPixels();
    std::vector<PixelWord> pixels(std::size_t(px.width * px.height), 0);
    // Index 5 is column 5 of the top row, and the next line sets column 3 of row 7. A reader that
    // got the row length wrong or flipped the rows would move these marks.
    pixels[5] = premultipliedPixel(200, 10, 20, 30);
    pixels[std::size_t(px.width) * 7 + 3] = premultipliedPixel(90, 60, 60, 60);
    ImageRef old = Image::make(int(px.width), int(px.height), pixels);
    writeBytes(*IOManager::imagePathForUUID(kUuid), *encodePng(*old));
    SpatialHash hash;
    hash.addPoint(SketchPoint::newSketchPointWithCGPoint({7, 9}));

    std::unique_ptr<Drawing> back = open(handMade([&](ArchiveEncoder& coder) {
        // The UUID goes into the archive as well, matching the name under which the old image was
        // written above.
        coder.encodeString(DrawingArchive::kUUIDKey, kUuid);
        coder.encodeObject(DrawingArchive::kLegacyHashKey, &hash);
    }));
    ASSERT_TRUE(back);
    LayerManager& layers = *back->layer_manager();
    ASSERT_EQ(layers.layerCount(), 2u);
    EXPECT_EQ(layers.Layers[0]->name, std::string("Layer-") + kUuid + "-0");
    // Compares the whole bitmap, so the untouched clear pixels count as much as the two marks.
    EXPECT_EQ(layers.Layers[0]->context()->makeImage()->copyPixels(), pixels);
    EXPECT_EQ(test::pointsOf(layers.Layers[0]->sketch_hash.get()), (std::vector<std::tuple<double, double, int>>{{7, 9, 0}}));
    EXPECT_EQ(layers.Layers[1]->context()->pixel(0, 0), 0u);
    // Each layer points back to its drawing, the added one included, and must name the drawing
    // just loaded.
    for (const LayerRef& l : layers.Layers) EXPECT_EQ(l->drawing, back.get());
}

TEST_F(DrawingArchiveTest, MissingOldImageOrASingleLayerStillGiveTwoLayers) {
    {
        SCOPED_TRACE("no layers and no old image");
        std::unique_ptr<Drawing> back = open(handMade([](ArchiveEncoder& coder) { coder.encodeString(DrawingArchive::kUUIDKey, kUuid); }));
        ASSERT_TRUE(back);
        ASSERT_EQ(back->layer_manager()->layerCount(), 2u);
        // This file holds no point index either, yet the first layer must have one, under the name
        // used for old files.
        EXPECT_EQ(back->layer_manager()->Layers[0]->sketch_hash->name(), DrawingArchive::kLegacyHashName);
    }
    {
        SCOPED_TRACE("one layer");
        Drawing one(kUuid);
        one.layer_manager()->Layers.pop_back();
        // After the pop this is the only layer left, and the mark identifies it after loading.
        one.layer_manager()->getTopContext()->setPixel(1, 1, premultipliedPixel(255, 1, 2, 3));
        ASSERT_TRUE(one.Save());
        std::unique_ptr<Drawing> back = Drawing::loadDrawing(kUuid);
        ASSERT_TRUE(back);
        ASSERT_EQ(back->layer_manager()->layerCount(), 2u);
        // The layer added on loading must not take the drawn one's place: the top context still
        // has to show the mark.
        EXPECT_EQ(back->layer_manager()->getTopContext()->pixel(1, 1), premultipliedPixel(255, 1, 2, 3));
    }
}

TEST_F(DrawingArchiveTest, AUuidInsideTheFileNeverBecomesAPath) {
    // A file from before layers whose uuid tries to leave Documents: its "old image" must not
    // be looked for there, and the drawing takes the UUID of the file it was read from.
    const std::filesystem::path outside = home_.path() / "screen_image_x";
    // The planted image has non-zero pixels. Were it picked up as the old image, the top layer's
    // corner would not read 0 below.
    writeBytes(outside, *encodePng(*Image::filled(4, 4, premultipliedPixel(255, 255, 0, 0))));
    std::unique_ptr<Drawing> back = open(handMade([](ArchiveEncoder& coder) {
        coder.encodeString(DrawingArchive::kUUIDKey, "../x");
    }));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->uuid(), kUuid);
    EXPECT_EQ(back->layer_manager()->getTopContext()->pixel(0, 0), 0u);

    // Clears away this test's own file, so that whatever the final check finds in Documents must
    // come from the stray save or load.
    std::filesystem::remove(dataFile());
    // The constructor takes any string as a UUID; the refusal is expected when saving.
    Drawing stray("../../escape");
    EXPECT_FALSE(stray.Save());
    // The string ends in a well-formed UUID, so a check that only searched for one inside it would
    // let this through.
    EXPECT_FALSE(Drawing::loadDrawing("../" + std::string(kUuid)));
    EXPECT_TRUE(files::contentsOfDirectory(files::documentsDirectory()).empty());
}

TEST_F(DrawingArchiveTest, DamagedOrForeignFilesAreRefusedAndLeftAsTheyAre) {
    Drawing good(kUuid);
    test::drawStrokes(good);
    const Data valid = *DrawingArchive::archiveDrawing(good, false);
    // An intact manager for the cases below, so that the damage under test is the only thing wrong
    // with the file.
    LayerManager oneLayer;
    oneLayer.drawingUUID = kUuid;
    oneLayer.addLayer(Color::clear(), 1.0, makeRect(0, 0, 4, 4), std::make_shared<SpatialHash>());

    struct Case {
        std::string what;
        Data bytes;
    };
    // The cases go from bytes that are no archive, through cut archives, to well-formed ones with
    // the wrong content, which only the checks on keys and classes can refuse.
    std::vector<Case> cases = {
        {"empty file", {}},
        {"text", Data{'h', 'e', 'l', 'l', 'o'}},
        {"a PNG", *encodePng(*Image::filled(2, 2, 0xff000000u))},
        {"cut after the header", Data(valid.begin(), valid.begin() + 8)},
        {"cut in half", Data(valid.begin(), valid.begin() + std::ptrdiff_t(valid.size() / 2))},
        {"last byte missing", Data(valid.begin(), valid.end() - 1)},
        {"layer_manager is a string",
         handMade([](ArchiveEncoder& c) { c.encodeString(DrawingArchive::kLayerManagerKey, "layers"); })},
        {"layer_manager of a class not allowed",
         handMade([](ArchiveEncoder& c) {
             ArchivedValue value(Point{1, 2});
             c.encodeObject(DrawingArchive::kLayerManagerKey, &value);
         })},
        {"a layer without its image",
         handMade([](ArchiveEncoder& c) {
             HandMadeArchive layer;
             layer.name = Layer::kClassName;
             layer.write = [](ArchiveEncoder& l) { l.encodeString(Layer::kNameKey, "L"); };
             HandMadeArchive manager;
             // With the real class names the reader gets as far as the layer, so the refusal comes
             // from the missing image and not from an unknown class. Both objects are locals and
             // must be encoded before this lambda returns.
             manager.name = LayerManager::kClassName;
             manager.write = [&](ArchiveEncoder& m) { m.encodeArray(LayerManager::kLayersKey, std::vector<Codable*>{&layer}); };
             c.encodeObject(DrawingArchive::kLayerManagerKey, &manager);
         })},
        {"paper image that is not an image",
         handMade([&](ArchiveEncoder& c) {
             c.encodeObject(DrawingArchive::kLayerManagerKey, &oneLayer);
             const Data junk{1, 2, 3, 4};
             c.encodeData(DrawingArchive::kBackgroundImageKey, junk);
         })},
        {"root is a layer manager", handMade([&](ArchiveEncoder& c) { oneLayer.encodeWithCoder(c); },
                                              LayerManager::kClassName)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(dataFile(), c.bytes);
        EXPECT_FALSE(Drawing::loadDrawing(kUuid));
        // A refused load must neither delete nor rewrite the file, so the bytes are compared after
        // each case.
        EXPECT_EQ(bytesOf(dataFile()), c.bytes);
    }
    // The intact file still opens.
    writeBytes(dataFile(), valid);
    // Shows that the refusals came from the damage: the same bytes, uncut, load from the same
    // path.
    std::unique_ptr<Drawing> back = Drawing::loadDrawing(kUuid);
    ASSERT_TRUE(back);
    test::expectSameLayers(good, *back);
    EXPECT_FALSE(Drawing::loadDrawing("0B1E0C2A-44F0-4B8E-9D52-0A3C5E7F9B11"));  // no file at all
}

// Lets every file written while it lives grow to `bytes` bytes at most: a disk that fills up
// after exactly that many bytes of the new file.
class DiskFullAfter {
public:
    explicit DiskFullAfter(rlim_t bytes) {
        // Writing past the limit raises SIGXFSZ, which ends the process by default. With the
        // signal ignored the write fails with an error instead, as it would on a full disk.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        // Lowers only the soft limit. The hard limit stays as it was, so the destructor may raise
        // the soft one again without special rights.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~DiskFullAfter() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        // The handler comes back after the limit; the other way round, a write in between could
        // still end the process.
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST_F(DrawingArchiveTest, ASaveThatFailsAtAnyPointLeavesTheEarlierFileIntact) {
    Drawing drawing(kUuid);
    test::drawStrokes(drawing);
    ASSERT_TRUE(drawing.Save());
    const Data before = bytesOf(dataFile());
    drawing.layer_manager()->getTopContext()->clearAll();  // a change the failed saves must not store
    // The length of the file the failing saves would write. Each limit below is under it, down
    // from one byte short, so no save can fit.
    const std::size_t next = DrawingArchive::archiveDrawing(drawing, false)->size();

    for (rlim_t at : {rlim_t(0), rlim_t(1), rlim_t(100), rlim_t(next / 2), rlim_t(next - 1)}) {
        SCOPED_TRACE(::testing::Message() << "disk full after " << at << " bytes");
        // Starts as true so that the check below passes only if Save itself reported the failure.
        bool saved = true;
        {
            // The limit holds for the whole process, so the inner block lifts it before the checks
            // read files or print anything.
            DiskFullAfter full(at);
            saved = drawing.Save();
        }
        EXPECT_FALSE(saved);
        EXPECT_EQ(bytesOf(dataFile()), before);
        EXPECT_EQ(files::contentsOfDirectory(files::documentsDirectory()).size(), 1u);  // no temporary left
    }

    // Failing after the new bytes are out, before they replace the old file.
    IOManager::setFileWriterForTesting([](const std::filesystem::path& path, std::span<const std::uint8_t> bytes, std::string* error) {
        // The bytes do reach the disk, under another name, and the writer then reports failure, so
        // Save has to go by the result and not by the bytes written.
        files::writeAtomically(path.parent_path() / "elsewhere", bytes);
        if (error) *error = "rename refused";
        return false;
    });
    EXPECT_FALSE(drawing.Save());
    EXPECT_EQ(bytesOf(dataFile()), before);
    // Puts the usual writer back. Otherwise the next save would fail because of this one, and not
    // because of the layer's cleared name.
    IOManager::setFileWriterForTesting(nullptr);

    // An archive that cannot be made writes nothing at all.
    drawing.layer_manager()->Layers[1]->name.clear();
    EXPECT_FALSE(drawing.Save());
    EXPECT_EQ(bytesOf(dataFile()), before);
}

TEST_F(DrawingArchiveTest, ABackgroundSaveWritesThePixelsOfTheMomentItWasAskedFor) {
    Drawing drawing(kUuid);
    test::drawStrokes(drawing);
    // Copied before the save is asked for, since the loop below paints over the layer.
    const std::vector<PixelWord> asked = drawing.layer_manager()->getTopContext()->makeImage()->copyPixels();

    std::promise<bool> done;
    // The callback refers to the local promise, so the test must wait on the future before
    // leaving.
    drawing.saveAsync([&](bool ok) { done.set_value(ok); });
    // The frame loop goes on drawing into the layer while the save runs.
    BitmapContext& top = *drawing.layer_manager()->getTopContext();
    // Walks along the rows: at a width of 150, step 160 paints column 10 of row 1. A save that
    // read the live layer could store some of these green pixels.
    for (int i = 0; i < 200; ++i) top.setPixel(i % top.width(), (i / top.width()) % top.height(), 0xff00ff00u);
    ASSERT_TRUE(done.get_future().get());

    std::unique_ptr<Drawing> back = Drawing::loadDrawing(kUuid);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->layer_manager()->getTopContext()->makeImage()->copyPixels(), asked);

    std::promise<bool> refused;
    Drawing stray("not-a-uuid");
    stray.saveAsync([&](bool ok) { refused.set_value(ok); });
    // A refused save must still call back; without the call this line would wait for ever.
    EXPECT_FALSE(refused.get_future().get());
}

}  // namespace
}  // namespace qvx
