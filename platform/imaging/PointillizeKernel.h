#pragma once
// Pointillize: the image redrawn as a mosaic of irregular dots. A square grid of cells of side
// 2 * radius is laid from the centre point; each cell holds one point, jittered inside it by a
// hash of the cell's index (so the pattern is the same every time for the same radius and
// centre). Every pixel takes the colour of the input at the point nearest to it: a Voronoi
// mosaic of the jittered points.
//
// Coordinates: the centre and the points are in the image's own space, origin at the
// bottom-left pixel corner, y up (the drawing space). Pixel (px, py), counted from the top-left,
// has its centre at (px + 0.5, height - py - 0.5). A point's colour is the pixel it falls in,
// with points beyond the edge taking the nearest edge pixel, so marks along the edge keep
// their colour. The output has the input's size.

#include "platform/foundation/Geometry.h"
#include "platform/imaging/FilterScratch.h"
#include "platform/imaging/PixelRows.h"

#include <cstdint>

namespace qvx {

class PointillizeGrid {
public:
    // Radius below 0.5 pixel leaves nothing to mosaic; the kernel copies its input then.
    static constexpr double kMinimumRadius = 0.5;

    PointillizeGrid(double radius, Point centre, int imageHeight);

    double cellSize() const { return cell_; }

    struct CellIndex {
        std::int64_t i = 0;
        std::int64_t j = 0;
        friend bool operator==(const CellIndex&, const CellIndex&) = default;
    };
    // The jittered point of a cell, in image space.
    Point pointOfCell(CellIndex cell) const;
    // The cell whose point is nearest to the centre of pixel (px, py) (from the top-left).
    CellIndex cellOfPixel(int px, int py) const;
    // The grid cell (not the nearest point's) that contains an image-space position.
    CellIndex gridCellAt(Point p) const;

private:
    double cell_;
    Point centre_;
    int height_;
};

// `out` must not overlap `in`.
void pointillizeRows(PixelRows in, MutablePixelRows out, double radius, Point centre,
                     FilterScratch& scratch);

}  // namespace qvx
