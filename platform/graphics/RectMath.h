#pragma once
// Operations on Rect with the null-rect rules: the null rect (Rect::null()) is what an empty
// intersection answers; it adds nothing to a union; integral, inset, offset and transforms of
// null stay null; it is empty and contains nothing. Negative sizes are standardised first.

#include "platform/foundation/Geometry.h"
#include "platform/graphics/AffineTransform.h"

namespace qvx {

Rect rectStandardized(Rect r);
bool rectIsEmpty(Rect r);  // null, or zero width or height
double rectGetMinX(Rect r);
double rectGetMidX(Rect r);
double rectGetMaxX(Rect r);
double rectGetMinY(Rect r);
double rectGetMidY(Rect r);
double rectGetMaxY(Rect r);
Point rectCenter(Rect r);

Rect rectUnion(Rect a, Rect b);
// Null when the rects share no point; rects that only touch give a zero-width or zero-height rect.
Rect rectIntersection(Rect a, Rect b);
// True when the rects share an area (touching edges do not count).
bool rectIntersects(Rect a, Rect b);
// The smallest rect with whole-number edges that holds r.
Rect rectIntegral(Rect r);
// Moves each edge inward by dx, dy (outward when negative); null when the result turns inside out.
Rect rectInset(Rect r, double dx, double dy);
Rect rectOffset(Rect r, double dx, double dy);
// The axis-aligned bounding rect of the transformed corners.
Rect rectApplyAffineTransform(Rect r, const AffineTransform& t);
// Half-open: the min edges belong to the rect, the max edges do not.
bool rectContainsPoint(Rect r, Point p);
bool rectContainsRect(Rect outer, Rect inner);

}  // namespace qvx
