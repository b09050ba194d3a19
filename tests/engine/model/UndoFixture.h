#pragma once
// Shared pieces of the undo tests: layers of known pixels, exact comparisons, and a fresh app
// home (the Caches folder lives there).

#include "engine/model/Layer.h"
#include "engine/model/SpatialHash.h"
#include "engine/services/DeviceProfile.h"
#include "engine/services/QuorvixActions.h"
#include "engine/services/UtilClassScreen.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/PixelFormat.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace qvx::test {

// Valid premultiplied words (no channel above alpha), transparent ones included.
inline PixelWord randomPixel(std::mt19937& rng) {
    const std::uint8_t a = std::uint8_t(rng() % 4 == 0 ? 0 : rng() % 256);
    auto channel = [&] { return std::uint8_t(a == 0 ? 0 : rng() % (unsigned(a) + 1)); };
    const std::uint8_t r = channel(), g = channel(), b = channel();
    return makePixel(a, r, g, b);
}

inline void fillRandom(BitmapContext& bitmap, std::uint32_t seed) {
    std::mt19937 rng(seed);
    for (int y = 0; y < bitmap.height(); ++y) {
        PixelWord* row = bitmap.row(y);
        for (int x = 0; x < bitmap.width(); ++x) row[x] = randomPixel(rng);
    }
}

// Every pixel of the rect (top-left pixels) set to one word.
inline void paintRect(BitmapContext& bitmap, int x0, int y0, int w, int h, PixelWord p) {
    for (int y = y0; y < y0 + h && y < bitmap.height(); ++y)
        for (int x = x0; x < x0 + w && x < bitmap.width(); ++x) bitmap.setPixel(x, y, p);
}

inline std::vector<PixelWord> pixelsOf(const BitmapContext& bitmap) {
    std::vector<PixelWord> out;
    out.reserve(std::size_t(bitmap.width()) * std::size_t(bitmap.height()));
    for (int y = 0; y < bitmap.height(); ++y) {
        const PixelWord* row = bitmap.row(y);
        out.insert(out.end(), row, row + bitmap.width());
    }
    return out;
}

// A layer of w x h pixels filled with random pixels, with an index over `space` points.
inline std::shared_ptr<Layer> makeLayer(int w, int h, std::uint32_t seed, Size space = {384, 512}) {
    auto bitmap = BitmapContext::create(w, h);
    fillRandom(*bitmap, seed);
    auto layer = Layer::initWithContext(std::move(bitmap), "test-layer");
    layer->sketch_hash = std::make_shared<SpatialHash>(space);
    return layer;
}

class UndoTest : public ::testing::Test {
protected:
    UndoTest() {
        setCurrentDeviceProfile(DeviceProfile::tablet());
        UserDefaults::resetStandardForTesting();
        QuorvixActions::forgetForTesting();
    }
    ~UndoTest() override {
        waitForBackgroundWork();
        QuorvixActions::forgetForTesting();
        resetDeviceProfileForTesting();
    }

    TempHome home_;
};

}  // namespace qvx::test
