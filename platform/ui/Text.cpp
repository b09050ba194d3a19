#include "platform/ui/Text.h"

#include "platform/ui/CairoDrawing.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace qvx {

namespace {

struct GObjectDeleter {
    void operator()(void* p) const { if (p) g_object_unref(p); }
};
struct FontDescriptionDeleter {
    void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};

// A measuring context shared by every measurement (Pango layouts need a context; an image
// surface of one pixel gives one without a window). Main thread only.
cairo_t* measuringContext() {
    static cairo::Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
    static cairo_t* cr = cairo_create(surface.get());
    return cr;
}

std::unique_ptr<PangoLayout, GObjectDeleter> makeLayout(cairo_t* cr, const std::string& text,
                                                        const TextStyle& style, double width) {
    std::unique_ptr<PangoLayout, GObjectDeleter> layout(pango_cairo_create_layout(cr));
    // Point sizes are user-space units here: the view's drawing space is in points.
    pango_cairo_context_set_resolution(pango_layout_get_context(layout.get()), 72.0);
    pango_layout_context_changed(layout.get());
    std::unique_ptr<PangoFontDescription, FontDescriptionDeleter> desc(pango_font_description_new());
    pango_font_description_set_family(desc.get(), style.font.family.c_str());
    pango_font_description_set_absolute_size(desc.get(), std::max(1.0, style.font.pointSize) * PANGO_SCALE);
    pango_font_description_set_weight(desc.get(), style.font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout.get(), desc.get());
    pango_layout_set_text(layout.get(), text.c_str(), int(text.size()));
    if (width > 0) {
        pango_layout_set_width(layout.get(), int(width * PANGO_SCALE));
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
        pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
    }
    if (style.numberOfLines > 0) pango_layout_set_height(layout.get(), -style.numberOfLines);
    switch (style.alignment) {
    case TextAlignment::Left: pango_layout_set_alignment(layout.get(), PANGO_ALIGN_LEFT); break;
    case TextAlignment::Center: pango_layout_set_alignment(layout.get(), PANGO_ALIGN_CENTER); break;
    case TextAlignment::Right: pango_layout_set_alignment(layout.get(), PANGO_ALIGN_RIGHT); break;
    }
    return layout;
}

}  // namespace

Size measureText(const std::string& text, const TextStyle& style, double maxWidth) {
    if (text.empty()) return {0, 0};
    auto layout = makeLayout(measuringContext(), text, style, maxWidth);
    PangoRectangle logical;
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    return {std::ceil(double(logical.width) / PANGO_SCALE), std::ceil(double(logical.height) / PANGO_SCALE)};
}

void drawText(cairo_t* cr, const std::string& text, const TextStyle& style, Rect r) {
    if (!cr || text.empty() || !(r.size.width > 0) || !(r.size.height > 0)) return;
    auto layout = makeLayout(cr, text, style, r.size.width);
    PangoRectangle logical;
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    const double h = double(logical.height) / PANGO_SCALE;
    cairo_save(cr);
    cairo::setColor(cr, style.color);
    cairo_move_to(cr, r.origin.x, r.origin.y + (r.size.height - h) / 2);
    pango_cairo_show_layout(cr, layout.get());
    cairo_restore(cr);
}

}  // namespace qvx

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig (under Pango) keeps its font caches for the life of the process and never frees
// them; the leak checker of sanitizer builds is told so, so it reports only our own leaks.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
