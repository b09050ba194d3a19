#pragma once
// Plain geometry records shared by every layer. Their operations (null-rect rules, unions,
// transforms) live in platform/graphics; archives and defaults only carry the values.

#include <limits>

namespace qvx {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    Point origin;
    Size size;
    friend bool operator==(const Rect&, const Rect&) = default;

    // The null rect: the answer of an empty intersection; it adds nothing to a union.
    static Rect null() {
        constexpr double inf = std::numeric_limits<double>::infinity();
        return Rect{{inf, inf}, {0, 0}};
    }
    bool isNull() const { return origin.x == std::numeric_limits<double>::infinity() ||
                                 origin.y == std::numeric_limits<double>::infinity(); }
};

inline Rect makeRect(double x, double y, double w, double h) { return Rect{{x, y}, {w, h}}; }

}  // namespace qvx
