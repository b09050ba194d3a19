#pragma once
// Puts the screen's windows together into one bitmap of the screen's pixels.
//
// A frame pass (update) lays out the windows, redraws the rects views asked for into their
// backing stores, then finds what changed on screen — views that moved, changed appearance,
// redrew, appeared or went away — and composites the union of it (one rect per frame, in whole
// pixels) from back to front. Everything outside that rect keeps its pixels. The shells call
// update once per frame and show the bitmap.

#include "platform/foundation/Color.h"
#include "platform/foundation/Geometry.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"

#include <cstdint>
#include <memory>

namespace qvx {

class Screen;
class View;
struct Placement;

class Compositor {
public:
    // `screen` outlives the compositor.
    explicit Compositor(Screen& screen);
    ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    // One frame pass. Answers the rect of the screen redrawn, in pixels from the top-left
    // (null when nothing changed).
    Rect update();
    // Marks the whole screen for the next pass.
    void invalidateAll() { full_ = true; }

    // The screen's pixels (the size of the profile in pixels).
    BitmapContext& bitmap();
    ImageRef snapshot() const;

    // What shows where no window covers the screen.
    void setBackdropColor(Color c) { backdrop_ = c; }

    std::uint64_t compositeCount() const { return composites_; }
    Rect lastRedrawPixels() const { return lastRedraw_; }

private:
    void ensureBitmap();
    void displayTree(View& v);
    Rect collectDirty(View& v, const Placement& parent, bool ancestorChanged);
    void drawView(struct _cairo* cr, View& v, Rect dirtyPoints);

    Screen& screen_;
    std::unique_ptr<BitmapContext> bitmap_;
    Color backdrop_ = Color::black();
    bool full_ = true;
    std::uint64_t composites_ = 0;
    Rect lastRedraw_ = Rect::null();
};

}  // namespace qvx
