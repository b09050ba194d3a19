#pragma once
// The hard pencil's lines, drawn straight into a stroke bitmap.
//
// A pencil point draws up to a few hundred short lines, each stroked on its own (overlapping
// strokes build up tone, which one shared path would not); through the general path renderer
// every line costs a full stroke set-up (10 to 15 us). They are simple shapes, though: the
// hatch and cross-shade lines are butt-capped and not antialiased (a pixel is covered when its
// centre lies inside the line), optionally dashed; the visible line is a round-capped
// antialiased segment. All are black at opacity a, composited with Darken: for a black source
// Darken and source-over give the same pixel (d (1 - a) in each colour channel, a + d (1 - a)
// in alpha), which is what is written.
//
// Coordinates are the bitmap's user space (the flipped, top-left space the tools draw in);
// they are mapped to pixels through the bitmap's device transform. A transform that rotates,
// shears or scales unevenly is refused (false), and the caller strokes through the bitmap
// instead.

#include "platform/foundation/Geometry.h"

#include <vector>

namespace qvx {

class BitmapContext;

// A dash pattern as the path renderer reads one: lengths alternate on and off (an odd count
// repeats once, so the second round swaps them), starting `phase` units into the pattern.
class HatchDash {
public:
    HatchDash() = default;  // solid
    HatchDash(double phase, const std::vector<double>& lengths);
    bool solid() const { return period_ <= 0; }
    // Whether the line is on at distance t from its start.
    bool on(double t) const;

private:
    std::vector<double> ends_;  // cumulative ends of the entries over one period
    double period_ = 0;
    double phase_ = 0;
};

// Draws the line p - q of the given width (user units). False, with nothing drawn, when the
// bitmap's transform is not a plain translate-and-scale.
bool drawHatchLine(BitmapContext& bitmap, Point p, Point q, double width, double alpha, const HatchDash& dash);

// The pencil's visible line: a solid, round-capped, antialiased segment (a dot when p = q),
// black at opacity a. A pixel's coverage comes from the distance of its centre to the segment
// (full within width/2 - 0.5, none beyond width/2 + 0.5); lines thinner than a pixel cover in
// proportion to their width. False, with nothing drawn, for a transform as above.
bool drawRoundLine(BitmapContext& bitmap, Point p, Point q, double width, double alpha);

}  // namespace qvx
