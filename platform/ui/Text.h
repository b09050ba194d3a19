#pragma once
// Text layout and drawing through Pango, for labels and buttons. Fonts come from fontconfig
// (DejaVu Sans is the default family).

#include "platform/foundation/Color.h"
#include "platform/foundation/Geometry.h"

#include <string>

typedef struct _cairo cairo_t;

namespace qvx {

struct Font {
    std::string family = "DejaVu Sans";
    double pointSize = 17;
    bool bold = false;

    static Font system(double size) { return Font{"DejaVu Sans", size, false}; }
    static Font boldSystem(double size) { return Font{"DejaVu Sans", size, true}; }
    friend bool operator==(const Font&, const Font&) = default;
};

enum class TextAlignment { Left, Center, Right };

struct TextStyle {
    Font font;
    Color color = Color::black();
    TextAlignment alignment = TextAlignment::Left;
    int numberOfLines = 1;  // 0: as many as needed
};

// The size the text takes, wrapped to maxWidth (no limit when it is not positive).
Size measureText(const std::string& text, const TextStyle& style, double maxWidth);
// Draws the text inside r (user space of cr, y down), centred vertically, aligned as asked,
// ellipsised when it does not fit.
void drawText(cairo_t* cr, const std::string& text, const TextStyle& style, Rect r);

}  // namespace qvx
