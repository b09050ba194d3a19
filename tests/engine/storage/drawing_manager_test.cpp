// The drawing library: order, records and their archive, opening the library file (repairs and
// damage), new drawings, duplicates and deletion.

#include "engine/storage/DrawingManager.h"
#include "engine/storage/StorageTestSupport.h"

#include "engine/services/UtilClass.h"
#include "platform/foundation/ArchiveEncoder.h"
#include "platform/foundation/ArchiveObjects.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/graphics/Png.h"

#include <gtest/gtest.h>

#include <numbers>

namespace qvx {
namespace {

// An archive root whose class name and keys the test chooses, for building files with missing
// keys, values of the wrong type or a foreign root class. Encoding calls write, so it must be set
// first; calling an empty std::function throws.
struct HandMade : Codable {
    std::string name;
    std::function<void(ArchiveEncoder&)> write;
    std::string className() const override { return name; }
    void encodeWithCoder(ArchiveEncoder& coder) override { write(coder); }
};

// Encodes the root at once, so the callback may capture the caller's locals by reference. A failed
// encode is reported as a test failure and gives empty bytes, which lets callers use the result
// without checking it.
Data handMade(std::string rootClass, std::function<void(ArchiveEncoder&)> write) {
    HandMade root;
    root.name = std::move(rootClass);
    root.write = std::move(write);
    std::string error;
    std::optional<Data> bytes = archive(root, false, &error);
    EXPECT_TRUE(bytes) << error;
    return bytes.value_or(Data{});
}

class Library : public test::StorageTest {
protected:
    // Adds the library's archive classes to the drawing classes the base fixture has registered,
    // before a test body reads or writes an archive.
    Library() { registerStorageArchiveClasses(); }

    // Fetching the tokens also recomputes their Active flags from the active UUID, so calling this
    // between setActive and a check of the flags would change the outcome.
    static std::vector<std::string> order(DrawingManager& library) {
        std::vector<std::string> uuids;
        for (const DrawingTokenRef& t : library.getDrawingTokens()) uuids.push_back(t->UUID);
        return uuids;
    }
    // A stand-in data file: the library only asks whether it exists.
    static void touchDataFile(const std::string& uuid) { writeBytes(*IOManager::dataPathForUUID(uuid), Data{0}); }
    static std::filesystem::path libraryFile() { return IOManager::getFullPath(IOManager::kLibraryFileName); }
    // Every file in Documents with its contents.
    static std::map<std::string, Data> documentsContents() {
        // A listed entry that can't be read still appears, with empty contents, so comparing two
        // snapshots notices when it comes or goes.
        std::map<std::string, Data> all;
        for (const std::string& name : files::contentsOfDirectory(files::documentsDirectory()))
            all[name] = bytesOf(documents(name));
        return all;
    }

    // Shared ownership matters to the test that resets this pointer while a drawing made by the
    // library is still alive.
    std::shared_ptr<DrawingManager> library_ = std::make_shared<DrawingManager>();
};

TEST_F(Library, OrderingOperations) {
    DrawingManager& lib = *library_;
    // The three declarators are initialised from left to right and addDrawing appends, which gives
    // the starting order a, b, c.
    const std::string a = lib.addDrawing()->UUID, b = lib.addDrawing()->UUID, c = lib.addDrawing()->UUID;
    const std::string unknown = IOManager::getUUID();
    using V = std::vector<std::string>;

    // True moves a drawing one place towards the front and false one place towards the back. At
    // the matching end, or for an unknown UUID, the order stays as it is.
    lib.shift(a, true);  // already at the front
    lib.shift(c, false);  // already at the back
    lib.shift(unknown, true);
    EXPECT_EQ(order(lib), (V{a, b, c}));
    lib.shift(a, false);
    EXPECT_EQ(order(lib), (V{b, a, c}));
    lib.shift(c, true);
    EXPECT_EQ(order(lib), (V{b, c, a}));

    EXPECT_EQ(lib.moveDrawingToFront(b), lib.findToken(b));  // the front one, unchanged
    EXPECT_EQ(order(lib), (V{b, c, a}));
    EXPECT_EQ(lib.moveDrawingToFront(a)->UUID, a);
    EXPECT_EQ(order(lib), (V{a, b, c}));
    // Moving never creates a record, unlike insertDrawingAtFront, which adds one for an unknown
    // but well-formed UUID.
    EXPECT_FALSE(lib.moveDrawingToFront(unknown));

    // From a, b, c this gives c, a, b; inserting the unknown UUID then gives unknown, c, a, b.
    EXPECT_EQ(lib.insertDrawingAtFront(c)->UUID, c);  // known: moved
    DrawingTokenRef fresh = lib.insertDrawingAtFront(unknown);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->imageSize, UtilClass::screenBounds().size);
    EXPECT_EQ(order(lib), (V{unknown, c, a, b}));
    EXPECT_FALSE(lib.insertDrawingAtFront("../../somewhere"));  // would name files
    // Three added drawings plus the inserted one: the refused name left no record behind.
    EXPECT_EQ(lib.drawingCount(), 4u);

    EXPECT_EQ(lib.findIndex(a), 2);
    EXPECT_EQ(lib.findIndex("nothing"), -1);
    EXPECT_FALSE(lib.findToken("nothing"));
    EXPECT_TRUE(lib.uuidExists(b));
    EXPECT_EQ(lib.getFirstUUID(), unknown);
    lib.removeDrawing(unknown);
    lib.removeDrawing("nothing");
    EXPECT_EQ(order(lib), (V{c, a, b}));
    // An empty library answers with no value, so callers must test the result before using it.
    EXPECT_FALSE(DrawingManager().getFirstUUID());
}

TEST_F(Library, FlagsAndTheActiveDrawing) {
    DrawingManager& lib = *library_;
    const std::string a = lib.addDrawing()->UUID, b = lib.addDrawing()->UUID;
    lib.toggleLock(a);
    EXPECT_TRUE(lib.findToken(a)->locked);
    lib.toggleLock(a);
    EXPECT_FALSE(lib.findToken(a)->locked);
    lib.markDrawing(b, true);
    EXPECT_TRUE(lib.findToken(b)->hidden);
    // Both calls must tolerate a UUID that has no record.
    lib.toggleLock("nothing");
    lib.markDrawing("nothing", true);

    lib.setActiveUUID(b);
    EXPECT_FALSE(lib.findToken(a)->Active);
    EXPECT_TRUE(lib.findToken(b)->Active);
    // setActive changes the flags on the records but not the library's active UUID, which is still
    // b. The flags therefore say a only until getDrawingTokens rebuilds them.
    lib.setActive(lib.findToken(a));
    EXPECT_TRUE(lib.findToken(a)->Active);
    EXPECT_FALSE(lib.findToken(b)->Active);
    lib.getDrawingTokens();  // recomputed from the active UUID
    EXPECT_TRUE(lib.findToken(b)->Active);
}

TEST_F(Library, RecordsAndBlankPagesReadBackWithEveryKey) {
    DrawingManager& lib = *library_;
    DrawingTokenRef full = lib.addDrawing();
    full->rotation = 0.75;
    full->imageSize = {48, 64};
    full->thumbSize = {150, 200};
    full->hidden = true;
    full->locked = true;
    full->ClonedFromUUID = "0F0E0D0C-0B0A-4908-8706-050403020100";
    full->orientation = 3;
    full->cloudBacking = true;
    full->isBackground = true;  // not stored
    DrawingTokenRef plain = lib.addDrawing();
    DrawingTokenRef active = lib.addDrawing();
    lib.setActiveUUID(active->UUID);
    // The library's own rotation belongs to the active drawing, so the active UUID is set first.
    // The record named by it is the one expected to come back with this angle.
    lib.setRotation(-std::numbers::pi / 2);
    lib.blank_drawings()->drawingUUID = "BLANK";
    lib.blank_drawings()->addLayer(Color(0.9, 0.9, 0.8, 1), 1.0, makeRect(0, 0, 6, 8), nullptr);
    lib.blank_drawings()->addLayer(Color::white(0.5, 1.0), 1.0, makeRect(0, 0, 6, 8), nullptr);
    // Opening the library drops records whose data file is missing, so without these files the
    // orders compared below would differ.
    for (const DrawingTokenRef& t : lib.getDrawingTokens()) touchDataFile(t->UUID);

    ASSERT_TRUE(lib.archive());
    std::string error;
    std::shared_ptr<DrawingManager> back = DrawingManager::loadLibrary(&error);
    ASSERT_TRUE(back);
    EXPECT_EQ(error, "");
    ASSERT_EQ(order(*back), order(lib));

    auto same = [](const DrawingToken& x, const DrawingToken& y) {
        // The archive holds the rotation as a float, so a double such as -pi/2 comes back rounded;
        // comparing both sides as floats removes that difference.
        EXPECT_EQ(float(x.rotation), float(y.rotation));
        EXPECT_EQ(x.imageSize, y.imageSize);
        EXPECT_EQ(x.thumbSize, y.thumbSize);
        EXPECT_EQ(x.hidden, y.hidden);
        EXPECT_EQ(x.locked, y.locked);
        EXPECT_EQ(x.ClonedFromUUID, y.ClonedFromUUID);
        EXPECT_EQ(x.orientation, y.orientation);
        EXPECT_EQ(x.cloudBacking, y.cloudBacking);
        // A record counts as legacy when its rotation key is absent, and archive() writes that
        // key.
        EXPECT_FALSE(y.legacy);
        EXPECT_FALSE(y.isBackground);
    };
    for (const DrawingTokenRef& t : lib.getDrawingTokens()) {
        SCOPED_TRACE(t->UUID);
        same(*t, *back->findToken(t->UUID));
    }
    // The library's rotation went into the open drawing's record.
    EXPECT_FLOAT_EQ(float(back->findToken(active->UUID)->rotation), float(-std::numbers::pi / 2));
    // The library's rotation must reach the active record alone; this one keeps its 0.
    EXPECT_EQ(back->findToken(plain->UUID)->rotation, 0);

    // The loop below indexes two layers, so a wrong count has to end the test here.
    ASSERT_EQ(back->blank_drawings()->layerCount(), 2u);
    EXPECT_FALSE(back->blank_drawings()->usesHash);
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_EQ(test::differingPixels(*back->blank_drawings()->Layers[i]->context(), *lib.blank_drawings()->Layers[i]->context()), 0);
}

TEST_F(Library, OlderRecordsTakeTheirRotationFromTheOrientation) {
    const std::string uuid = "6B1E0C2A-44F0-4B8E-9D52-0A3C5E7F9B11";
    // The thumbnail has to exist before a record is decoded, because decoding takes the missing
    // thumbSize from it.
    writeBytes(*IOManager::thumbPathForUUID(uuid), *encodePng(*Image::filled(30, 40, 0xff808080u)));
    // An empty optional leaves its key out of the archive. Without a rotation, orientation 4 gives
    // pi/2, 3 gives -pi/2, 2 gives pi, and no orientation gives 0 with orientation 1. In the last
    // row the stored 0.25 wins over orientation 4 and the record isn't legacy.
    struct Case {
        std::optional<float> rotation;
        std::optional<int> orientation;
        double expectedRotation;
        std::int64_t expectedOrientation;
        bool legacy;
    } cases[] = {
        {std::nullopt, 4, std::numbers::pi / 2, 4, true},  {std::nullopt, 3, -std::numbers::pi / 2, 3, true},
        {std::nullopt, 2, std::numbers::pi, 2, true},      {std::nullopt, std::nullopt, 0, 1, true},
        {0.25f, 4, 0.25, 4, false},
    };
    for (const Case& c : cases) {
        // An absent orientation shows as -1 in the trace.
        SCOPED_TRACE(::testing::Message() << "orientation " << c.orientation.value_or(-1));
        Data bytes = handMade(DrawingToken::kClassName, [&](ArchiveEncoder& coder) {
            if (c.rotation) coder.encodeFloat(DrawingToken::kRotationKey, *c.rotation);
            if (c.orientation) coder.encodeInteger(DrawingToken::kOrientationKey, *c.orientation);
            coder.encodeString(DrawingToken::kUUIDKey, uuid);
        });
        std::string error;
        auto token = unarchiveObjectOf<DrawingToken>(bytes, {DrawingToken::kClassName}, &error);
        ASSERT_TRUE(token) << error;
        EXPECT_NEAR(token->rotation, c.expectedRotation, 1e-6);
        EXPECT_EQ(token->orientation, c.expectedOrientation);
        EXPECT_EQ(token->legacy, c.legacy);
        EXPECT_EQ(token->thumbSize, (Size{30, 40}));  // not stored: taken from the thumbnail file
    }
}

TEST_F(Library, OpeningDropsRecordsWithoutFilesOrUUIDsAndAdoptsStrayFiles) {
    // Three situations: kept has a record and a data file, gone has a record but only a thumbnail,
    // and stray has a data file without a record.
    const std::string kept = IOManager::getUUID(), gone = IOManager::getUUID(), stray = IOManager::getUUID();
    touchDataFile(kept);
    touchDataFile(stray);
    // The name has the data file prefix but no UUID after it, so it must not be adopted as a
    // drawing.
    writeBytes(documents("screen_data_not-a-uuid"), Data{1});
    writeBytes(*IOManager::thumbPathForUUID(gone), Data{2});  // a thumbnail whose drawing is gone
    DrawingToken noUuid, badUuid("../../x");
    writeBytes(libraryFile(), handMade(DrawingManager::kClassName, [&](ArchiveEncoder& coder) {
        // encodeArray takes raw pointers, so the shared pointers keep these two records alive
        // until the array is encoded.
        auto k = std::make_shared<DrawingToken>(kept), g = std::make_shared<DrawingToken>(gone);
        coder.encodeArray(DrawingManager::kDrawingsKey, std::vector<Codable*>{k.get(), &noUuid, g.get(), &badUuid});
    }));
    // Taken after all the set-up writes and before opening, so a difference later can come only
    // from loadLibrary.
    const auto before = documentsContents();

    std::shared_ptr<DrawingManager> lib = DrawingManager::loadLibrary();
    ASSERT_TRUE(lib);
    // Of the four records just the first survives, and the adopted file goes behind it.
    EXPECT_EQ(order(*lib), (std::vector<std::string>{kept, stray}));
    EXPECT_EQ(lib->findToken(stray)->imageSize, UtilClass::screenBounds().size);
    // The hand-made library has no entry for blank pages, which opens as an empty set instead of
    // an error.
    EXPECT_EQ(lib->blank_drawings()->layerCount(), 0u);
    EXPECT_EQ(documentsContents(), before);  // nothing deleted or rewritten
}

TEST_F(Library, ADamagedLibraryFileOpensWithTheDrawingsPresentAndIsKept) {
    const std::string a = IOManager::getUUID(), b = IOManager::getUUID();
    {
        DrawingManager intact;
        intact.insertDrawingAtFront(a);
        intact.insertDrawingAtFront(b);
        touchDataFile(a);
        touchDataFile(b);
        // Supplies the valid bytes the cases start from. The two data files stay in place, and the
        // records are rebuilt from them after each kind of damage.
        ASSERT_TRUE(intact.archive());
    }
    const Data valid = bytesOf(libraryFile());
    LayerManager pages;

    struct Case {
        std::string what;
        Data bytes;
    };
    std::vector<Case> cases = {
        {"empty", {}},
        {"cut short", Data(valid.begin(), valid.begin() + std::ptrdiff_t(valid.size() * 2 / 3))},
        {"drawings is a string", handMade(DrawingManager::kClassName, [](ArchiveEncoder& c) {
             c.encodeString(DrawingManager::kDrawingsKey, "all of them");
         })},
        {"a record of a foreign class", handMade(DrawingManager::kClassName, [](ArchiveEncoder& c) {
             // A properly encoded object that isn't a drawing record, so the failure lies in its
             // class and not in its bytes. The local lives until the array is encoded.
             ArchivedColor colour(Color::black());
             c.encodeArray(DrawingManager::kDrawingsKey, std::vector<Codable*>{&colour});
         })},
        {"root is not a library", handMade(LayerManager::kClassName, [&](ArchiveEncoder& c) { pages.encodeWithCoder(c); })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Copies are numbered when the name is taken. Without this removal the second case's copy
        // would go to another name and the comparison below would see the first case's bytes.
        std::filesystem::remove(documents("drawing_manager.damaged"));
        writeBytes(libraryFile(), c.bytes);
        std::string error;
        std::shared_ptr<DrawingManager> lib = DrawingManager::loadLibrary(&error);
        ASSERT_TRUE(lib);
        // A library comes back even though an error is reported, so a non-null result alone does
        // not mean the file was read.
        EXPECT_NE(error, "");
        EXPECT_EQ(lib->drawingCount(), 2u);
        EXPECT_TRUE(lib->uuidExists(a) && lib->uuidExists(b));
        // The damaged file itself stays where it was; the kept copy is an addition to it.
        EXPECT_EQ(bytesOf(libraryFile()), c.bytes);
        EXPECT_EQ(bytesOf(documents("drawing_manager.damaged")), c.bytes);
    }
    // A second damaged copy does not replace the first one kept.
    writeBytes(libraryFile(), Data{9, 9});
    // The last case's copy still holds the plain name, so this one gets the suffix -2.
    DrawingManager::loadLibrary();
    EXPECT_EQ(bytesOf(documents("drawing_manager.damaged-2")), (Data{9, 9}));
}

TEST_F(Library, ADamagedDrawingFileKeepsItsRecordAndItsBytes) {
    std::unique_ptr<Drawing> drawing = library_->createNewDrawing();
    const std::string uuid = drawing->uuid();
    ASSERT_TRUE(drawing->Save());
    const Data whole = bytesOf(*IOManager::dataPathForUUID(uuid));
    // The first third of a real drawing: the file exists but can't be decoded.
    const Data cut(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 3));
    writeBytes(*IOManager::dataPathForUUID(uuid), cut);
    ASSERT_TRUE(library_->archive());

    std::shared_ptr<DrawingManager> lib = DrawingManager::loadLibrary();
    // Opening the library asks whether the data file exists, not whether it decodes, so damage
    // there costs no record.
    EXPECT_TRUE(lib->uuidExists(uuid));
    EXPECT_FALSE(Drawing::loadDrawing(uuid));
    // Cloning has to read the source, so it fails here, and the count below shows it leaves no
    // half-made record.
    EXPECT_FALSE(lib->cloneDrawing(lib->findToken(uuid)));
    EXPECT_EQ(lib->drawingCount(), 1u);
    EXPECT_EQ(bytesOf(*IOManager::dataPathForUUID(uuid)), cut);
}

TEST_F(Library, AFailedLibraryWriteKeepsTheEarlierFile) {
    library_->addDrawing();
    ASSERT_TRUE(library_->archive());
    const Data before = bytesOf(libraryFile());
    // Makes the next archive differ from the file on disk, so equal bytes afterwards prove that
    // the earlier file survived.
    library_->addDrawing();
    // Stands in for the real file writer and fails every write, so a full disk can be imitated. It
    // stays installed until it is replaced with nullptr.
    IOManager::setFileWriterForTesting([](const std::filesystem::path&, std::span<const std::uint8_t>, std::string* error) {
        if (error) *error = "no space left on device";
        return false;
    });
    EXPECT_FALSE(library_->archive());
    // The direct write goes through the same replaceable writer and must leave no file behind.
    EXPECT_FALSE(DrawingManager::writeNSData(Data{1}, documents("x")));
    IOManager::setFileWriterForTesting(nullptr);
    EXPECT_EQ(bytesOf(libraryFile()), before);
    EXPECT_FALSE(files::exists(documents("x")));
}

TEST_F(Library, ANewDrawingIsLinkedToItsRecord) {
    std::unique_ptr<Drawing> drawing = library_->createNewDrawing();
    ASSERT_EQ(library_->drawingCount(), 1u);
    // createNewDrawing appends its record, so the newest one is at the back.
    DrawingTokenRef record = library_->getDrawingTokens().back();
    EXPECT_EQ(drawing->uuid(), record->UUID);
    EXPECT_TRUE(isUuidString(record->UUID));
    EXPECT_EQ(record->imageSize, UtilClass::screenBounds().size);
    // This compares pointers: the drawing refers to the library's own record, not to a copy of it.
    EXPECT_EQ(drawing->token(), record);
    EXPECT_TRUE(drawing->justCreated());
    EXPECT_EQ(drawing->dataPath(), IOManager::dataPathForUUID(record->UUID)->string());
    EXPECT_EQ(drawing->imagePath(), IOManager::imagePathForUUID(record->UUID)->string());
    // The link works in both directions: a rotation set on the drawing shows in the record, and a
    // lock toggled in the library shows in the drawing.
    drawing->setRotation(1.5);
    EXPECT_EQ(record->rotation, 1.5);
    library_->toggleLock(record->UUID);
    EXPECT_TRUE(drawing->locked());

    // The local variable still holds the record, so an empty token here comes from the library
    // going away and not from the record being destroyed.
    library_.reset();  // a drawing that outlives its library has no record
    EXPECT_FALSE(drawing->token());
    std::shared_ptr<DrawingManager> other = std::make_shared<DrawingManager>();
    // Another library must accept a drawing it has no record for.
    other->disposeOfDrawing(std::move(drawing));
}

TEST_F(Library, ADuplicateStandsInFrontOfItsSourceWithItsOwnFiles) {
    std::vector<std::string> uuids;
    for (int i = 0; i < 5; ++i) {
        std::unique_ptr<Drawing> d = library_->createNewDrawing();
        // Only the fourth drawing gets marks and a half turn, so a copy made from the wrong source
        // would show up in the comparisons.
        if (i == 3) test::drawStrokes(*d);
        d->setRotation(i == 3 ? std::numbers::pi : 0);
        ASSERT_TRUE(d->Save());
        uuids.push_back(d->uuid());
    }
    DrawingTokenRef source = library_->findToken(uuids[3]);
    // The size of a layer in pixels; the thumbnail width expected below is worked out from it.
    source->imageSize = {48, 64};

    DrawingTokenRef copy = library_->cloneDrawing(source);
    ASSERT_TRUE(copy);
    // The copy takes index 3, where the source stood, and pushes the source to 4.
    EXPECT_EQ(library_->findIndex(copy->UUID), 3);
    EXPECT_EQ(library_->findIndex(source->UUID), 4);
    EXPECT_EQ(std::count(uuids.begin(), uuids.end(), copy->UUID), 0);
    EXPECT_EQ(copy->imageSize, source->imageSize);
    EXPECT_EQ(copy->rotation, source->rotation);

    std::unique_ptr<Drawing> original = Drawing::loadDrawing(source->UUID);
    std::unique_ptr<Drawing> duplicate = Drawing::loadDrawing(copy->UUID);
    ASSERT_TRUE(original && duplicate);
    EXPECT_EQ(duplicate->uuid(), copy->UUID);
    test::expectSameLayers(*original, *duplicate);
    ImageRef thumb = readPngFile(*IOManager::thumbPathForUUID(copy->UUID));
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->height(), 200);  // tablet
    EXPECT_EQ(thumb->width(), 150);   // 200 / 64 * 48

    // A source without a readable file gives no record and no files.
    std::filesystem::remove(*IOManager::dataPathForUUID(uuids[0]));
    // Taken after the source file is removed, so that removal doesn't count as a change made by
    // cloneDrawing.
    const auto withoutSource = documentsContents();
    EXPECT_FALSE(library_->cloneDrawing(library_->findToken(uuids[0])));
    // Five drawings and the one successful copy.
    EXPECT_EQ(library_->drawingCount(), 6u);
    EXPECT_EQ(documentsContents(), withoutSource);
}

TEST_F(Library, RemovingADrawingDeletesItsDataAndThumbnail) {
    std::unique_ptr<Drawing> d = library_->createNewDrawing();
    const std::string uuid = d->uuid();
    ASSERT_TRUE(d->Save());
    // The bytes needn't be an image, because the test checks only that the file is deleted.
    writeBytes(*IOManager::thumbPathForUUID(uuid), Data{1});
    // A second drawing with its own file shows that deletion touches nothing but the UUID it was
    // given.
    const std::string other = library_->addDrawing()->UUID;
    touchDataFile(other);

    library_->removeAndDeleteDrawing(uuid);
    EXPECT_FALSE(library_->uuidExists(uuid));
    EXPECT_FALSE(files::exists(*IOManager::dataPathForUUID(uuid)));
    EXPECT_FALSE(files::exists(*IOManager::thumbPathForUUID(uuid)));
    EXPECT_TRUE(files::exists(*IOManager::dataPathForUUID(other)));
    // The string ends in a real UUID, so the check has to cover the whole string and not just find
    // a UUID inside it.
    library_->removeAndDeleteDrawing("../" + other);  // not a UUID: nothing is deleted
    EXPECT_TRUE(files::exists(*IOManager::dataPathForUUID(other)));
}

}  // namespace
}  // namespace qvx
