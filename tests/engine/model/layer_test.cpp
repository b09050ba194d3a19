/*
 * Checks layers and the manager that holds them: adding, finding and reordering, flattening to one
 * image, mapping screen geometry into layer space, and archiving. The fixture sets the device
 * profile and registers the archive classes before a test makes its layers. Layer 0 is the top
 * one, so flattening starts with the background and finishes with index 0. The initialisers report
 * failure by throwing NamedException, while archiving returns nothing and fills an error string.
 */
#include "engine/model/Layer.h"
#include "engine/model/LayerManager.h"
#include "engine/model/ModelArchive.h"
#include "engine/services/DeviceProfile.h"
#include "engine/services/GeometryHelpers.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/NamedException.h"
#include "platform/graphics/PixelFormat.h"
#include "platform/graphics/RectMath.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <numbers>

namespace qvx {
namespace {

// Provides an aligned address to use as a Drawing pointer. No Drawing lives here, so the pointer
// may be compared but never dereferenced.
alignas(8) char drawingStorage;
Drawing* const kDrawing = reinterpret_cast<Drawing*>(&drawingStorage);

class Layers : public ::testing::Test {
protected:
    // The profile decides the size of a screen-sized layer, and the UUID becomes part of each
    // layer name, so both are fixed before a test adds layers.
    void SetUp() override {
        setCurrentDeviceProfile(DeviceProfile::tablet());
        registerModelArchiveClasses();
        manager.drawing = kDrawing;
        manager.drawingUUID = "0A1B2C3D-0000-4000-8000-000000000001";
    }
    // The profile is global state, so it is put back for the tests that follow.
    void TearDown() override { resetDeviceProfileForTesting(); }

    // A manager of two small layers.
    void addTwo(double w = 8, double h = 8) {
        manager.addLayer(Color::clear(), 1.0, makeRect(0, 0, w, h), std::make_shared<SpatialHash>());
        manager.addLayer(Color::clear(), 1.0, makeRect(0, 0, w, h), std::make_shared<SpatialHash>());
    }

    // Declared before the manager, so the temporary home is set up first and removed last.
    test::TempHome home_;
    LayerManager manager;
};

TEST_F(Layers, AddingNamesLayersAndIndexes) {
    EXPECT_EQ(manager.activeLayer, LayerManager::kNoActiveLayer);
    EXPECT_EQ(manager.getActiveContextLayer(), nullptr);
    addTwo();
    ASSERT_EQ(manager.layerCount(), 2u);
    EXPECT_EQ(manager.Layers[0]->name, "LAYER-0A1B2C3D-0000-4000-8000-000000000001-0");
    EXPECT_EQ(manager.Layers[1]->name, "LAYER-0A1B2C3D-0000-4000-8000-000000000001-1");
    EXPECT_EQ(manager.Layers[1]->sketch_hash->name(), manager.Layers[1]->name + ".LAYER_HASH2");
    EXPECT_EQ(manager.Layers[0]->sketch_hash->delegate, kDrawing);
    // The first layer added becomes the active one, and adding a second does not move the choice.
    EXPECT_EQ(manager.activeLayer, 0u);
    EXPECT_EQ(manager.getActiveContextLayer(), manager.Layers[0]->context());
    EXPECT_EQ(manager.getLayerSize(), (Size{8, 8}));
}

TEST_F(Layers, GetLayerClampsAndStamps) {
    EXPECT_EQ(manager.getLayer(0), nullptr);  // an empty manager answers no layer
    EXPECT_EQ(manager.getTopContext(), nullptr);
    addTwo();
    // Index 5 is past the end of two layers, so the lookup answers the last one, index 1. It also
    // writes the index, drawing and manager into the layer it returns.
    Layer* last = manager.getLayer(5);
    EXPECT_EQ(last, manager.Layers[1].get());
    EXPECT_EQ(last->index, 1u);
    EXPECT_EQ(last->drawing, kDrawing);
    EXPECT_EQ(last->layerManager, &manager);
    EXPECT_EQ(manager.getHashForLayer(1), manager.Layers[1]->sketch_hash.get());
    // The swap moves the layers and renumbers them: the layer that was at 1 is now at 0, and its
    // own index must agree.
    manager.swapLayers(manager.getLayer(0), manager.getLayer(1));
    EXPECT_EQ(manager.Layers[0].get(), last);
    EXPECT_EQ(last->index, 0u);
    // The pointer last is raw and does not keep the layer alive, so it is not used after this
    // call.
    manager.removeLayerWithName(last->name);
    EXPECT_EQ(manager.layerCount(), 1u);
    manager.clearAll();
    EXPECT_EQ(manager.activeLayer, LayerManager::kNoActiveLayer);
}

// The only layer is 8 by 8, so asking for the bottom context appends a second one of the tablet's
// size, 1536 by 2048, with transparent pixels.
TEST_F(Layers, BottomContextAddsAClearScreenSizedLayer) {
    manager.addLayer(Color::clear(), 1.0, makeRect(0, 0, 8, 8), nullptr);
    BitmapContext* bottom = manager.getBottomContext();
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(manager.layerCount(), 2u);
    EXPECT_EQ(bottom->width(), 1536);
    EXPECT_EQ(bottom->height(), 2048);
    EXPECT_EQ(bottom->pixel(100, 100), 0u);
}

TEST_F(Layers, InitialisersAndTheirFailures) {
    auto layer = Layer::initWithColor(Color(1, 0, 0, 1), 0.5, makeRect(0, 0, 4, 4), "x", nullptr);
    // Filled in Copy at alpha 0.5: half-transparent red; both settings stay on the bitmap.
    EXPECT_NEAR(alphaOf(layer->context()->pixel(1, 1)), 128, 1);
    EXPECT_EQ(layer->context()->blendMode(), BlendMode::Copy);
    EXPECT_EQ(layer->layerSize(), (Size{4, 4}));
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    // Each case breaks one rule: the empty names come with a valid 4 by 4 rectangle, and the zero
    // width or height comes with a valid name. Otherwise an earlier check could hide the one being
    // tested.
    const std::vector<Case> cases = {
        {"emptyname", [] { Layer::initWithColor(Color::clear(), 1, makeRect(0, 0, 4, 4), "", nullptr); }},
        {"emptyname", [] { Layer::initWith(nullptr, nullptr, makeRect(0, 0, 4, 4), ""); }},
        {"Layer.InitWithColor could not create a context",
         [] { Layer::initWithColor(Color::clear(), 1, makeRect(0, 0, 0, 4), "x", nullptr); }},
        {"Layer init failed", [] { Layer::initWith(nullptr, nullptr, makeRect(0, 0, 4, 0), "x"); }},
        {"NullContext", [] { Layer::initWithContext(nullptr, "x")->layerSize(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.make();
            ADD_FAILURE() << "no exception";
        } catch (const NamedException& e) {
            // Callers can tell the failures apart by the exception's name, so the exact text is
            // compared.
            EXPECT_EQ(e.name(), c.name);
        }
    }
}

TEST_F(Layers, FlatteningDrawsBackgroundThenLayerOneThenLayerZero) {
    addTwo(4, 4);
    // makePixel takes alpha first, then red, green and blue.
    const PixelWord blue = makePixel(255, 0, 0, 255), red = makePixel(255, 255, 0, 0);
    // The colour is premultiplied: full green at alpha 128 is stored as 128, not 255.
    const PixelWord halfGreen = makePixel(128, 0, 128, 0);
    BitmapContext* top = manager.getTopContext();
    BitmapContext* under = manager.getContextForLayer(1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) under->setPixel(x, y, halfGreen);
    // Red goes into two opposite corners only. A flip along one axis would move them to the other
    // two corners and fail the checks.
    top->setPixel(0, 0, red);
    top->setPixel(3, 3, red);
    ImageRef background = Image::filled(4, 4, blue);
    auto flat = manager.getFlattenedImage3(background, AffineTransform::identity());
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->width(), 4);
    EXPECT_EQ(flat->pixel(0, 0), red);
    EXPECT_EQ(flat->pixel(3, 3), red);
    // Half green over opaque blue, exactly where each layer has it (no flip, no offset).
    const PixelWord mixed = flat->pixel(1, 2);
    EXPECT_EQ(alphaOf(mixed), 255);
    // Green arrives as 128, and the blue beneath keeps 255 x (1 - 128/255) = 127. The tolerance of
    // 1 allows for rounding.
    EXPECT_NEAR(greenOf(mixed), 128, 1);
    EXPECT_NEAR(blueOf(mixed), 127, 1);
    EXPECT_EQ(manager.backgroundImage, background);
}

TEST_F(Layers, MappingScratchAndScreenIntoLayerSpace) {
    addTwo(40, 80);  // layer size 40 x 80
    // The layer is twice the 20 by 40 area given, so the point (10, 20) doubles to (20, 40).
    EXPECT_EQ(manager.ScreenPointToLayerPoint({10, 20}, AffineTransform::identity(), {20, 40}), (Point{20, 40}));
    // The offset (2, 4) comes off first: (12, 24) becomes (10, 20), then doubles to (20, 40). The
    // size only doubles, from 4 x 6 to 8 x 12.
    EXPECT_EQ(manager.ScratchRectToLayerRect(makeRect(12, 24, 4, 6), AffineTransform::identity(), {20, 40}, {2, 4}),
              makeRect(20, 40, 8, 12));
    // A half turn about the layer's centre.
    const auto turn = AffineTransform::makeRotation(std::numbers::pi);
    // This point lands on the layer's centre, which a half turn leaves in place. The next one, a
    // corner, must go to the opposite corner (40, 80).
    const Point p = manager.ScreenPointToLayerPoint({10, 20}, turn, {20, 40});
    EXPECT_NEAR(p.x, 20, 1e-9);
    EXPECT_NEAR(p.y, 40, 1e-9);
    const Point q = manager.ScreenPointToLayerPoint({0, 0}, turn, {20, 40});
    EXPECT_NEAR(q.x, 40, 1e-9);
    EXPECT_NEAR(q.y, 80, 1e-9);
    // Doubling gives a 10 by 20 rectangle at the origin. The half turn about (20, 40) carries it
    // to x 30 to 40 and y 60 to 80, and the result's origin is the smallest corner, (30, 60).
    const Rect r = manager.ScratchRectToLayerRect(makeRect(0, 0, 5, 10), turn, {20, 40}, {0, 0});
    EXPECT_NEAR(r.origin.x, 30, 1e-9);
    EXPECT_NEAR(r.origin.y, 60, 1e-9);
    EXPECT_NEAR(r.size.width, 10, 1e-9);
    // At zoom 2 the size halves from 6 x 8 to 3 x 4. Each origin coordinate halves and gains 1, so
    // 2 stays 2 and 4 becomes 3.
    EXPECT_EQ(LayerManager::rectToZoomSpace(makeRect(2, 4, 6, 8), {2, 2}, 2), makeRect(2, 3, 3, 4));
}

TEST_F(Layers, ArchiveRoundTrip) {
    addTwo(6, 6);
    // An off-centre pixel with a different value in each channel would reveal a flipped image or
    // swapped channels after reading.
    manager.getTopContext()->setPixel(2, 3, makePixel(255, 10, 20, 30));
    manager.Layers[0]->sketch_hash->addWithTolerance(SketchPoint::newSketchPointWithCGPoint({50, 60}), 2.0);
    std::string error;
    auto bytes = archive(manager, true, &error);
    ASSERT_TRUE(bytes) << error;
    auto back = unarchiveObjectOf<LayerManager>(*bytes, LayerManager::archiveClasses(), &error);
    ASSERT_TRUE(back) << error;
    ASSERT_EQ(back->layerCount(), 2u);
    EXPECT_EQ(back->activeLayer, 0u);
    EXPECT_EQ(back->Layers[0]->name, manager.Layers[0]->name);
    EXPECT_EQ(back->Layers[0]->context()->pixel(2, 3), makePixel(255, 10, 20, 30));
    EXPECT_EQ(back->Layers[0]->sketch_hash->pointCount(), 1u);
    EXPECT_EQ(back->Layers[0]->sketch_hash->name(), manager.Layers[0]->sketch_hash->name());
    EXPECT_EQ(back->getLayerSize(), (Size{6, 6}));
}

// Before writing, the empty manager has kNoActiveLayer. After reading it has 0, so an active index
// of 0 does not prove that a layer exists.
TEST_F(Layers, ArchiveOfAnEmptyManagerComesBackActive) {
    std::string error;
    auto bytes = archive(manager, true, &error);
    ASSERT_TRUE(bytes) << error;
    auto back = unarchiveObjectOf<LayerManager>(*bytes, LayerManager::archiveClasses(), &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->layerCount(), 0u);
    EXPECT_EQ(back->activeLayer, 0u);  // "active_layer" is written, never read back
}

// A layer written without its image: the reader must not make a blank layer of it.
struct LayerWithoutImage : Codable {
    // Using Layer's class name makes the reader decode this record as a Layer, although it holds
    // nothing but a name.
    std::string className() const override { return Layer::kClassName; }
    void encodeWithCoder(ArchiveEncoder& coder) override { coder.encodeString(Layer::kNameKey, "L"); }
};

TEST_F(Layers, ALayerWithoutItsImageFailsTheRead) {
    LayerWithoutImage damaged;
    std::string error;
    auto bytes = archive(damaged, true, &error);
    ASSERT_TRUE(bytes) << error;
    // Writing succeeds, so the missing image must be noticed on reading, which answers nothing and
    // explains why in the error.
    EXPECT_FALSE(unarchiveObjectOf<Layer>(*bytes, Layer::archiveClasses(), &error));
    EXPECT_NE(error.find("no image"), std::string::npos) << error;
}

TEST_F(Layers, ANamelessLayerCannotBeWritten) {
    // initWithContext accepts an empty name, whereas initWith throws for one, so here the fault
    // appears only when the layer is written.
    auto layer = Layer::initWithContext(createBitmapContext(2, 2), "");
    std::string error;
    EXPECT_FALSE(archive(*layer, true, &error));
    EXPECT_NE(error.find("NULL Layer Name"), std::string::npos) << error;
}

TEST_F(Layers, ReadDefaultsForMissingNameAndIndex) {
    auto layer = Layer::initWithContext(createBitmapContext(2, 2), "named");
    std::string error;
    auto bytes = archive(*layer, true, &error);  // no index: "hash" holds the null reference
    ASSERT_TRUE(bytes) << error;
    auto back = unarchiveObjectOf<Layer>(*bytes, Layer::archiveClasses(), &error);
    ASSERT_TRUE(back) << error;
    // A null index in the archive does not stay null: the reader supplies one under a default
    // name, so later code can use sketch_hash.
    ASSERT_TRUE(back->sketch_hash);
    EXPECT_EQ(back->sketch_hash->name(), "Layer_Hash");
}

}  // namespace
}  // namespace qvx
