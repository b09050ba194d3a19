#pragma once
// Internals of BitmapContext shared with StampLayer (not for other callers).

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"

#include <cairo.h>
#include <pixman.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace qvx {

// Owning handles for the C objects.
struct CairoSurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct CairoPatternDeleter {
    void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
};
struct PixmanImageDeleter {
    void operator()(pixman_image_t* i) const { pixman_image_unref(i); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;
using CairoPtr = std::unique_ptr<cairo_t, CairoDeleter>;
using PatternPtr = std::unique_ptr<cairo_pattern_t, CairoPatternDeleter>;
using PixmanPtr = std::unique_ptr<pixman_image_t, PixmanImageDeleter>;

// A Cairo surface that reads an image's pixels in place (the image must outlive it).
SurfacePtr surfaceForImage(const Image& image);

// Integer device box, half-open.
struct DeviceBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// The parts of the graphics state Cairo cannot hold for us (Cairo keeps matrix, rect/path clip,
// line settings and antialiasing in its own saved state, kept in step with this one).
struct GState {
    AffineTransform ctm;   // user space -> y-up base space
    bool singular = false; // the transform collapses the plane: draw nothing
    double alpha = 1;
    BlendMode mode = BlendMode::Normal;
    double fill[4] = {0, 0, 0, 1};
    double stroke[4] = {0, 0, 0, 1};
    InterpolationQuality interpolation = InterpolationQuality::Default;
    // The soft clip as device-sized coverage (A8), combined over every clipToMask; shared
    // read-only between saved states.
    std::shared_ptr<cairo_surface_t> mask;
    // While every clip so far was an axis-aligned rect on whole device pixels, the clip is
    // exactly this box (the pixman path relies on it); otherwise clipIsBox is false.
    bool clipIsBox = true;
    DeviceBox clipBox;
};

struct BitmapContext::Impl {
    int width = 0;
    int height = 0;
    std::unique_ptr<PixelWord[]> pixels;  // the bitmap; Cairo and pixman draw into it in place
    SurfacePtr surface;
    CairoPtr cr;
    PixmanPtr pixmanTarget;
    std::vector<GState> states;         // back() is current; never empty
    std::vector<std::size_t> layerBase; // states.size() just inside each open transparency layer

    // Snapshot bookkeeping: the last snapshot's store, and whether it still matches the pixels.
    mutable std::shared_ptr<PixelStore> snapshot;
    mutable bool snapshotFresh = false;
    std::uint64_t changeCount = 0;
    mutable bool cairoPending = false;  // Cairo drew since the last flush
    bool externalWrites = false;        // pixels written around Cairo since it last looked

    GState& state() { return states.back(); }
    const GState& state() const { return states.back(); }

    cairo_matrix_t deviceMatrix() const;
    void applyMatrix();
    // Before reading pixels directly.
    void syncForRead() const;
    // Before Cairo draws, and before direct writes.
    void willDrawWithCairo();
    void willWriteDirectly();
    void changed() {
        snapshotFresh = false;
        ++changeCount;
    }
    bool inLayer() const { return !layerBase.empty(); }
    pixman_image_t* pixmanImage();
};

}  // namespace qvx
