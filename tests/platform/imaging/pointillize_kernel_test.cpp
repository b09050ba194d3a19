#include "ImagingTestImages.h"

#include "platform/imaging/PointillizeKernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace qvx {
namespace {

using testing::Pixels;
using Cell = PointillizeGrid::CellIndex;

struct CellLess {
    bool operator()(const Cell& a, const Cell& b) const {
        return a.i != b.i ? a.i < b.i : a.j < b.j;
    }
};

struct GridCase {
    double radius;
    Point centre;
};

const GridCase kCases[] = {{3.0, {0, 0}}, {3.0, {7.3, 11.1}}, {1.2, {-40, 90}}, {6.0, {24, 20}}};

// Every pixel takes the colour of the input at its cell's point: one colour per cell, and
// that colour is read where the point lies (the nearest pixel inside the image).
TEST(Pointillize, EachCellIsOneColourTakenAtItsPoint) {
    const int w = 48, h = 40;
    const Pixels in = testing::randomPremultiplied(w, h, 21);
    for (const GridCase& c : kCases) {
        SCOPED_TRACE(c.radius);
        Pixels out(w, h);
        FilterScratch scratch;
        pointillizeRows(in.rows(), out.mutableRows(), c.radius, c.centre, scratch);
        const PointillizeGrid grid(c.radius, c.centre, h);
        std::map<Cell, PixelWord, CellLess> colourOfCell;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const Cell cell = grid.cellOfPixel(x, y);
                auto [it, fresh] = colourOfCell.emplace(cell, out.at(x, y));
                ASSERT_EQ(it->second, out.at(x, y)) << x << "," << y;
                if (fresh) {
                    const Point p = grid.pointOfCell(cell);
                    const int sx = std::clamp(int(std::floor(p.x)), 0, w - 1);
                    const int sy = std::clamp(h - 1 - int(std::floor(p.y)), 0, h - 1);
                    ASSERT_EQ(out.at(x, y), in.at(sx, sy)) << x << "," << y;
                }
            }
        }
        const double cells = double(w) * h / (grid.cellSize() * grid.cellSize());
        EXPECT_GT(double(colourOfCell.size()), 0.5 * cells);  // a real mosaic, not a few blobs
    }
}

// The cell owning a pixel is the one with the nearest point anywhere (a wide brute-force
// search agrees with the 3 x 3 one), and each point lies inside its own grid cell.
TEST(Pointillize, CellsAreTheVoronoiRegionsOfTheJitteredPoints) {
    for (const GridCase& c : kCases) {
        const int h = 30;
        const PointillizeGrid grid(c.radius, c.centre, h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < 30; ++x) {
                const Point centre{x + 0.5, h - y - 0.5};
                const Cell home = grid.gridCellAt(centre);
                double best = std::numeric_limits<double>::infinity();
                Cell nearest;
                for (std::int64_t dj = -3; dj <= 3; ++dj) {
                    for (std::int64_t di = -3; di <= 3; ++di) {
                        const Cell cell{home.i + di, home.j + dj};
                        const Point p = grid.pointOfCell(cell);
                        const double d = std::hypot(p.x - centre.x, p.y - centre.y);
                        if (d < best - 1e-9) best = d, nearest = cell;
                    }
                }
                ASSERT_EQ(grid.cellOfPixel(x, y), nearest) << x << "," << y;
                ASSERT_EQ(grid.gridCellAt(grid.pointOfCell(nearest)), nearest);
            }
        }
    }
}

// The same radius and centre always give the same mosaic (a stable pattern from frame to
// frame); moving the centre moves the pattern.
TEST(Pointillize, DeterministicForAGivenCentre) {
    const Pixels in = testing::randomPremultiplied(32, 32, 8);
    Pixels a(32, 32), b(32, 32), moved(32, 32);
    FilterScratch s1, s2;
    pointillizeRows(in.rows(), a.mutableRows(), 3, {5, 5}, s1);
    pointillizeRows(in.rows(), b.mutableRows(), 3, {5, 5}, s2);
    pointillizeRows(in.rows(), moved.mutableRows(), 3, {6.5, 5}, s1);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, moved);
}

TEST(Pointillize, ARadiusBelowHalfAPixelCopiesTheInput) {
    const Pixels in = testing::randomPremultiplied(9, 5, 2);
    FilterScratch scratch;
    for (double r : {0.0, 0.49, -1.0}) {
        Pixels out(9, 5);
        pointillizeRows(in.rows(), out.mutableRows(), r, {0, 0}, scratch);
        EXPECT_EQ(out, in) << r;
    }
}

// A grid far larger than the image, and a centre far away, still give one valid colour per
// pixel (the points beyond the edge read the nearest edge pixel).
TEST(Pointillize, HugeCellsAndDistantCentres) {
    const Pixels in(10, 10, makePixel(255, 10, 20, 30));
    FilterScratch scratch;
    for (const GridCase& c : {GridCase{500, {0, 0}}, GridCase{2, {-1e7, 1e7}}, GridCase{0.5, {3, 3}}}) {
        Pixels out(10, 10);
        pointillizeRows(in.rows(), out.mutableRows(), c.radius, c.centre, scratch);
        EXPECT_EQ(out, in) << c.radius;
    }
}

}  // namespace
}  // namespace qvx
