#include "platform/imaging/PointillizeKernel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qvx {

namespace {

// Each point stays within [kJitterMargin, 1 - kJitterMargin] of its cell (in cell units). With
// a margin above (sqrt 2 - 1) / (sqrt 2 + 1) ~ 0.172, a pixel's nearest point always lies in
// the pixel's own grid cell or one of its eight neighbours, so a 3 x 3 search is exact.
constexpr double kJitterMargin = 0.18;

std::uint64_t mix(std::uint64_t z) {
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The jittered point of cell (i, j) in cell units relative to the grid origin.
inline void jitteredPoint(std::int64_t i, std::int64_t j, double& u, double& v) {
    const std::uint64_t h = mix(std::uint64_t(i) ^ mix(std::uint64_t(j) + 0x632BE59BD9B4E019ull));
    constexpr double unit = 1.0 / double(1u << 24);
    const double jx = double(h >> 40) * unit;
    const double jy = double(h & 0xFFFFFFu) * unit;
    constexpr double span = 1.0 - 2.0 * kJitterMargin;
    u = double(i) + kJitterMargin + span * jx;
    v = double(j) + kJitterMargin + span * jy;
}

// floor() as an integer without a library call (the inputs are bounded well inside int64).
inline std::int64_t floorIndex(double t) {
    const std::int64_t i = std::int64_t(t);
    return i - std::int64_t(t < double(i));
}

}  // namespace

PointillizeGrid::PointillizeGrid(double radius, Point centre, int imageHeight)
    : cell_(2.0 * std::max(radius, kMinimumRadius)), centre_(centre), height_(imageHeight) {}

// Pixel centres in cell units: the kernel and the grid share this arithmetic, so that they
// agree on every pixel's cell, ties included.
static inline double cellUnits(double coordinate, double origin, double inverseCell) {
    return (coordinate - origin) * inverseCell;
}

Point PointillizeGrid::pointOfCell(CellIndex cell) const {
    double u = 0, v = 0;
    jitteredPoint(cell.i, cell.j, u, v);
    return {centre_.x + u * cell_, centre_.y + v * cell_};
}

PointillizeGrid::CellIndex PointillizeGrid::gridCellAt(Point p) const {
    return {floorIndex((p.x - centre_.x) / cell_), floorIndex((p.y - centre_.y) / cell_)};
}

PointillizeGrid::CellIndex PointillizeGrid::cellOfPixel(int px, int py) const {
    const double inverse = 1.0 / cell_;
    const double u = cellUnits(px + 0.5, centre_.x, inverse);
    const double v = cellUnits(height_ - py - 0.5, centre_.y, inverse);
    const std::int64_t i0 = floorIndex(u);
    const std::int64_t j0 = floorIndex(v);
    CellIndex best{i0, j0};
    double bestDistance = std::numeric_limits<double>::infinity();
    for (std::int64_t dj = -1; dj <= 1; ++dj) {
        for (std::int64_t di = -1; di <= 1; ++di) {
            double fu = 0, fv = 0;
            jitteredPoint(i0 + di, j0 + dj, fu, fv);
            const double d = (fu - u) * (fu - u) + (fv - v) * (fv - v);
            if (d < bestDistance) {
                bestDistance = d;
                best = {i0 + di, j0 + dj};
            }
        }
    }
    return best;
}

void pointillizeRows(PixelRows in, MutablePixelRows out, double radius, Point centre,
                     FilterScratch& scratch) {
    if (in.isEmpty()) return;
    if (!(radius >= PointillizeGrid::kMinimumRadius)) {
        copyPixelRows(in, out);
        return;
    }
    const int w = in.width;
    const int h = in.height;
    const double cell = 2.0 * radius;
    const double inverse = 1.0 / cell;

    // The grid cells the pixel centres fall in, plus a ring of neighbours (two deep, so that
    // rounding at a cell boundary can never step outside the table).
    const std::int64_t iMin = floorIndex(cellUnits(0.5, centre.x, inverse)) - 2;
    const std::int64_t iMax = floorIndex(cellUnits(w - 0.5, centre.x, inverse)) + 2;
    const std::int64_t jMin = floorIndex(cellUnits(0.5, centre.y, inverse)) - 2;
    const std::int64_t jMax = floorIndex(cellUnits(h - 0.5, centre.y, inverse)) + 2;
    const std::size_t columns = std::size_t(iMax - iMin + 1);
    const std::size_t rows = std::size_t(jMax - jMin + 1);

    // Each cell's point (in cell units) and the colour under it, worked out once.
    std::vector<double>& points = scratch.cellPoints;
    std::vector<std::uint32_t>& colours = scratch.cellColours;
    points.resize(columns * rows * 2);
    colours.resize(columns * rows);
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < columns; ++c) {
            const std::size_t k = r * columns + c;
            double u = 0, v = 0;
            jitteredPoint(iMin + std::int64_t(c), jMin + std::int64_t(r), u, v);
            points[2 * k] = u;
            points[2 * k + 1] = v;
            const std::int64_t sx = std::clamp<std::int64_t>(floorIndex(centre.x + u * cell), 0, w - 1);
            const std::int64_t sy =
                std::clamp<std::int64_t>(h - 1 - floorIndex(centre.y + v * cell), 0, h - 1);
            colours[k] = in.row(int(sy))[sx];
        }
    }

    // Along a row, the pixels of one grid cell share their nine candidate points: each run of
    // them is searched with the candidates held in locals.
    for (int py = 0; py < h; ++py) {
        PixelWord* dst = out.row(py);
        const double v = cellUnits(h - py - 0.5, centre.y, inverse);
        const std::size_t r0 = std::size_t(floorIndex(v) - jMin);
        int px = 0;
        while (px < w) {
            const std::int64_t gridColumn = floorIndex(cellUnits(px + 0.5, centre.x, inverse));
            const std::size_t c0 = std::size_t(gridColumn - iMin);
            // Same visiting order as PointillizeGrid::cellOfPixel, so ties resolve alike.
            double pu[9], pv[9];
            std::uint32_t colour[9];
            for (int n = 0; n < 9; ++n) {
                const std::size_t k = (r0 - 1 + std::size_t(n / 3)) * columns + (c0 - 1 + std::size_t(n % 3));
                pu[n] = points[2 * k];
                pv[n] = points[2 * k + 1];
                colour[n] = colours[k];
            }
            for (; px < w; ++px) {
                const double u = cellUnits(px + 0.5, centre.x, inverse);
                if (floorIndex(u) != gridColumn) break;
                double bestDistance = std::numeric_limits<double>::infinity();
                int best = 4;
                for (int n = 0; n < 9; ++n) {
                    const double du = pu[n] - u;
                    const double dv = pv[n] - v;
                    const double d = du * du + dv * dv;
                    // Selects rather than branches: which point wins is close to random.
                    const bool nearer = d < bestDistance;
                    best = nearer ? n : best;
                    bestDistance = nearer ? d : bestDistance;
                }
                dst[px] = colour[best];
            }
        }
    }
}

}  // namespace qvx
