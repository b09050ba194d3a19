/*
 * Converts JSON values into geometry, colours and plain scalars, and throws on a wrong shape
 * instead of substituting a default. Fixed-length arrays go through one helper that checks length,
 * type and finiteness, so the public readers add only their own rules. Names are matched exactly,
 * including case, against small static tables.
 */
#include "platform/ui/InterfaceValues.h"

#include <cmath>
#include <stdexcept>

namespace qvx {

namespace {

// Returns exactly count finite doubles or throws, which lets callers index the result without
// checks. The text in what completes the message, as in "expected [x, y]".
std::vector<double> numbers(const Json& value, std::size_t count, const char* what) {
    // The array test must come first, because size() also answers for other types: an object
    // reports its number of members.
    if (!value.is_array() || value.size() != count)
        throw std::invalid_argument(std::string("expected ") + what);
    std::vector<double> out;
    for (const auto& v : value) {
        if (!v.is_number()) throw std::invalid_argument(std::string("expected ") + what);
        const double d = v.get<double>();
        // JSON text cannot spell NaN or infinity, but a Json value built in code can hold them.
        if (!std::isfinite(d)) throw std::invalid_argument("expected finite numbers");
        out.push_back(d);
    }
    return out;
}

}  // namespace

Rect rectFromJson(const Json& value) {
    const auto n = numbers(value, 4, "[x, y, width, height]");
    // Zero width or height is accepted.
    if (n[2] < 0 || n[3] < 0) throw std::invalid_argument("a rect's size must not be negative");
    return makeRect(n[0], n[1], n[2], n[3]);
}

Point pointFromJson(const Json& value) {
    const auto n = numbers(value, 2, "[x, y]");
    return {n[0], n[1]};
}

Size sizeFromJson(const Json& value) {
    const auto n = numbers(value, 2, "[width, height]");
    return {n[0], n[1]};
}

// The shape picks the colour form, tried in the order below. [0.5, 1] has two entries and is white
// with alpha; four entries are read as r, g, b, a, which is why hsb needs an object around it.
// Three entries match nothing and reach the final throw.
Color colorFromJson(const Json& value) {
    if (value.is_string()) {
        const auto name = value.get<std::string>();
        static const std::pair<const char*, Color> named[] = {
            {"black", Color(0, 0, 0, 1)},        {"white", Color(1, 1, 1, 1)},
            {"clear", Color(0, 0, 0, 0)},        {"gray", Color(0.5, 0.5, 0.5, 1)},
            {"lightGray", Color::white(2.0 / 3.0, 1)}, {"darkGray", Color::white(1.0 / 3.0, 1)},
            {"red", Color(1, 0, 0, 1)},          {"green", Color(0, 1, 0, 1)},
            {"blue", Color(0, 0, 1, 1)},         {"orange", Color(1, 0.5, 0, 1)},
            {"yellow", Color(1, 1, 0, 1)},
        };
        for (const auto& [n, c] : named)
            if (name == n) return c;
        throw std::invalid_argument("unknown colour name \"" + name + "\"");
    }
    if (value.is_array() && value.size() == 4) {
        const auto n = numbers(value, 4, "[r, g, b, a]");
        return Color(n[0], n[1], n[2], n[3]);
    }
    if (value.is_array() && value.size() == 2) {
        const auto n = numbers(value, 2, "[white, alpha]");
        return Color::white(n[0], n[1]);
    }
    // Tested before "hsb", so an object with both keys is read as white. A missing alpha means
    // opaque.
    if (value.is_object() && value.contains("white"))
        return Color::white(numberFromJson(value.at("white")),
                            value.contains("alpha") ? numberFromJson(value.at("alpha")) : 1.0);
    if (value.is_object() && value.contains("hsb")) {
        const auto n = numbers(value.at("hsb"), 4, "[h, s, b, a]");
        return Color::hsb(n[0], n[1], n[2], n[3]);
    }
    throw std::invalid_argument("expected a colour");
}

ContentMode contentModeFromJson(const Json& value) {
    const auto name = stringFromJson(value);
    static const std::pair<const char*, ContentMode> modes[] = {
        {"scaleToFill", ContentMode::ScaleToFill}, {"scaleAspectFit", ContentMode::ScaleAspectFit},
        {"scaleAspectFill", ContentMode::ScaleAspectFill}, {"redraw", ContentMode::Redraw},
        {"center", ContentMode::Center}, {"topLeft", ContentMode::TopLeft},
    };
    for (const auto& [n, m] : modes)
        if (name == n) return m;
    throw std::invalid_argument("unknown content mode \"" + name + "\"");
}

double numberFromJson(const Json& value) {
    if (!value.is_number()) throw std::invalid_argument("expected a number");
    const double d = value.get<double>();
    if (!std::isfinite(d)) throw std::invalid_argument("expected a finite number");
    return d;
}

bool boolFromJson(const Json& value) {
    // Strict on purpose of type: 0, 1 and "true" are refused rather than converted.
    if (!value.is_boolean()) throw std::invalid_argument("expected true or false");
    return value.get<bool>();
}

std::string stringFromJson(const Json& value) {
    if (!value.is_string()) throw std::invalid_argument("expected a string");
    return value.get<std::string>();
}

}  // namespace qvx
