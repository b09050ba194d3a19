#pragma once
// Shared by the drawing-file and library tests: a fresh app folder on a tiny virtual tablet
// (layers of 48 x 64 pixels, so every archive is small), drawings with stroke-like marks in both
// layers and points in both indexes, and exact comparisons of two drawings' layers.

#include "engine/model/Drawing.h"
#include "engine/model/DrawingArchive.h"
#include "engine/model/Layer.h"
#include "engine/model/LayerManager.h"
#include "engine/model/SketchPoint.h"
#include "engine/model/SpatialHash.h"
#include "engine/services/DeviceProfile.h"
#include "engine/storage/IOManager.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/PixelFormat.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace qvx::test {

class StorageTest : public ::testing::Test {
protected:
    StorageTest() {
        UserDefaults::resetStandardForTesting();
        DeviceProfile tiny = DeviceProfile::tablet();
        tiny.name = "tiny tablet";
        tiny.portraitPoints = {24, 32};
        tiny.scale = 2;
        setCurrentDeviceProfile(tiny);
        registerDrawingArchiveClasses();
    }
    ~StorageTest() override {
        IOManager::setFileWriterForTesting(nullptr);
        resetDeviceProfileForTesting();
        UserDefaults::resetStandardForTesting();
    }

    static std::filesystem::path documents(const std::string& name) { return files::documentsDirectory() / name; }
    static Data bytesOf(const std::filesystem::path& path) { return files::readFile(path).value_or(Data{}); }
    static void writeBytes(const std::filesystem::path& path, const Data& bytes) {
        ASSERT_TRUE(files::writeAtomically(path, bytes));
    }

    TempHome home_;
};

// Marks in both layers that look like pencil work: soft (antialiased, partly transparent) dots
// in two greys on the top layer, a straight run of translucent pixels on the bottom layer, and
// the points of those marks in each layer's index.
inline void drawStrokes(Drawing& drawing) {
    LayerManager& layers = *drawing.layer_manager();
    ASSERT_GE(layers.layerCount(), 2u);
    BitmapContext& top = *layers.Layers[0]->context();
    top.setFillColor(0.2, 0.2, 0.2, 0.8);
    top.fillEllipseInRect(makeRect(4, 6, 9, 7));
    top.setFillColor(0.5, 0.45, 0.4, 0.35);
    top.fillEllipseInRect(makeRect(20, 30, 13, 11));
    BitmapContext& bottom = *layers.Layers[1]->context();
    for (int x = 3; x < 40; ++x) bottom.setPixel(x, 50, premultipliedPixel(std::uint8_t(40 + 5 * x), 30, 30, 30));
    for (Point p : {Point{4, 5}, Point{6, 5.5}, Point{12, 18}}) layers.Layers[0]->sketch_hash->addPoint(SketchPoint::newSketchPointWithCGPoint(p));
    for (Point p : {Point{2, 25}, Point{10, 25}, Point{19, 25}}) layers.Layers[1]->sketch_hash->addPoint(SketchPoint::newSketchPointWithCGPoint(p));
}

// The points of an index as (x, y, type), sorted, for comparing two indexes.
inline std::vector<std::tuple<double, double, int>> pointsOf(SpatialHash* hash) {
    std::vector<std::tuple<double, double, int>> points;
    if (!hash) return points;
    for (const SketchPointRef& p : hash->getPoints())
        points.emplace_back(p->CGPointValue.x, p->CGPointValue.y, p->pointType);
    std::sort(points.begin(), points.end());
    return points;
}

inline int differingPixels(const BitmapContext& a, const BitmapContext& b) {
    if (a.width() != b.width() || a.height() != b.height()) return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// Every layer pixel for pixel, with its name and its index's points.
inline void expectSameLayers(Drawing& a, Drawing& b) {
    LayerManager& la = *a.layer_manager();
    LayerManager& lb = *b.layer_manager();
    ASSERT_EQ(la.layerCount(), lb.layerCount());
    for (std::size_t i = 0; i < la.layerCount(); ++i) {
        SCOPED_TRACE("layer " + std::to_string(i));
        EXPECT_EQ(la.Layers[i]->name, lb.Layers[i]->name);
        EXPECT_EQ(differingPixels(*la.Layers[i]->context(), *lb.Layers[i]->context()), 0);
        EXPECT_EQ(pointsOf(la.Layers[i]->sketch_hash.get()), pointsOf(lb.Layers[i]->sketch_hash.get()));
    }
}

}  // namespace qvx::test
