#pragma once
// The common ground of the tool fixtures: a tablet profile shrunk to a small screen (so layers
// are small), the tool factory emptied for the fixture to register its own tools, the drawing
// the fixture makes, and questions about the pixels of its layer 0.

#include "engine/model/Drawing.h"
#include "engine/model/DrawingToolFactory.h"
#include "engine/model/Stroke.h"
#include "engine/services/DeviceProfile.h"
#include "engine/services/ServicesFixture.h"
#include "engine/tools/RenderStructure.h"
#include "platform/foundation/Uuid.h"
#include "platform/graphics/PixelFormat.h"
#include "platform/graphics/RectMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <memory>
#include <vector>

namespace qvx::test {

class SmallScreenWorld : public ServicesTest {
protected:
    // A tablet of `points` at `scale` pixels a point, named `name`.
    SmallScreenWorld(const char* name, Size points, double scale) {
        DeviceProfile small = DeviceProfile::tablet();
        small.name = name;
        small.portraitPoints = points;
        small.scale = scale;
        setCurrentDeviceProfile(small);
        DrawingToolFactory::shared().reset();
    }

    BitmapContext& layer() { return *drawing->primarycontext(); }

    // Largest alpha of the layer in a rect of pixels (clipped to the layer).
    int maxAlphaIn(int x0, int y0, int x1, int y1) {
        int best = 0;
        BitmapContext& l = layer();
        for (int y = std::max(y0, 0); y < std::min(y1, l.height()); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, l.width()); ++x)
                best = std::max(best, int(alphaOf(l.pixel(x, y))));
        return best;
    }
    // Layer pixels with any alpha outside every one of the rects (x0, y0, x1, y1).
    int inkOutside(std::initializer_list<std::array<int, 4>> rects) {
        int n = 0;
        BitmapContext& l = layer();
        for (int y = 0; y < l.height(); ++y)
            for (int x = 0; x < l.width(); ++x) {
                if (alphaOf(l.pixel(x, y)) == 0) continue;
                bool inside = false;
                for (const auto& r : rects) inside = inside || (x >= r[0] && x < r[2] && y >= r[1] && y < r[3]);
                if (!inside) ++n;
            }
        return n;
    }
    // Layer pixels with any alpha outside the rect.
    int inkOutside(int x0, int y0, int x1, int y1) { return inkOutside({{x0, y0, x1, y1}}); }
    std::vector<PixelWord> pixels() {
        std::vector<PixelWord> out;
        BitmapContext& l = layer();
        for (int y = 0; y < l.height(); ++y)
            for (int x = 0; x < l.width(); ++x) out.push_back(l.pixel(x, y));
        return out;
    }

    std::unique_ptr<Drawing> drawing;
};

}  // namespace qvx::test
