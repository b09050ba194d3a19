#pragma once
// Reading geometry, colours and names from interface-file JSON. Each reader throws
// std::invalid_argument with a short description when the value has the wrong shape, so the
// loader can report which property of which object was wrong.

#include "platform/foundation/Color.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/Json.h"
#include "platform/ui/View.h"

namespace qvx {

Rect rectFromJson(const Json& value);    // [x, y, width, height]
Point pointFromJson(const Json& value);  // [x, y]
Size sizeFromJson(const Json& value);    // [width, height]
// [r, g, b, a], [white, alpha], {"white": w, "alpha": a}, {"hsb": [h, s, b, a]}, or a name:
// "black", "white", "clear", "gray", "lightGray", "darkGray", "red", "green", "blue",
// "orange", "yellow".
Color colorFromJson(const Json& value);
// "scaleToFill", "scaleAspectFit", "scaleAspectFill", "redraw", "center", "topLeft".
ContentMode contentModeFromJson(const Json& value);
double numberFromJson(const Json& value);
bool boolFromJson(const Json& value);
std::string stringFromJson(const Json& value);

}  // namespace qvx
