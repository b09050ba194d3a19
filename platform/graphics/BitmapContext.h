#pragma once
// A drawing context over a bitmap of ARGB32 premultiplied pixels that the context owns.
//
// Coordinates: a new context's user space has its origin at the bottom-left with y growing up;
// the context keeps that base matrix itself, so currentTransform() starts as the identity.
// flip() (translate by the height, scale y by -1) gives top-left drawing, and flips compose.
// drawImage and clipToMask place an image upright in y-up user space, so it appears upside down
// in a flipped context. Pixel accessors count from the top-left pixel (memory order).
//
// Graphics state (saveGState/restoreGState, saved as a whole): transform, clip (rects, paths and
// masks), alpha, blend mode, fill and stroke colours, line width, cap, dash, antialiasing and
// interpolation quality. The current path is not part of the state; fills and strokes consume it.
//
// A context is used from one thread at a time; the images it makes may be read from any thread.

#include "platform/foundation/Geometry.h"
#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PixelFormat.h"

#include <cstddef>
#include <memory>
#include <vector>

typedef struct _cairo cairo_t;

namespace qvx {

class Color;
class Path;

enum class BlendMode : int {
    Normal = 0,           // source over
    Darken = 4,           // per channel minimum (separable PDF darken)
    Luminosity = 15,      // accepted and answered (drawn with the non-separable luminosity blend)
    Copy = 17,            // the source replaces the destination, only where it is drawn
    DestinationOver = 21, // the source goes under the destination
    DestinationOut = 23,  // the destination is erased by the source's alpha
};

enum class LineCap { Butt, Round, Square };
enum class InterpolationQuality { Default, None, Low, Medium, High };

class BitmapContext {
public:
    // Width and height are truncated; null when either is below 1 or the bitmap is too large.
    static std::unique_ptr<BitmapContext> create(double width, double height);
    // A context over a copy of the image's pixels (fresh graphics state); null for no image.
    static std::unique_ptr<BitmapContext> createFromImage(const Image& image);
    ~BitmapContext();
    BitmapContext(const BitmapContext&) = delete;
    BitmapContext& operator=(const BitmapContext&) = delete;

    // A new context with the same pixels and a fresh graphics state.
    std::unique_ptr<BitmapContext> copy() const;

    int width() const { return width_; }
    int height() const { return height_; }
    std::size_t bytesPerRow() const { return std::size_t(width_) * kBytesPerPixel; }
    int strideWords() const { return width_; }

    // Pixels from the top-left; reads outside answer 0, writes outside are ignored.
    PixelWord pixel(int x, int y) const;
    void setPixel(int x, int y, PixelWord p);
    // Row y (0 <= y < height); strideWords() words apart.
    PixelWord* row(int y);
    const PixelWord* row(int y) const;
    // Copies an image of the same size over every pixel (no blending); false on a size mismatch.
    bool replacePixels(const Image& image);
    // Every pixel transparent, ignoring state and clip.
    void clearAll();
    // Whether the current state draws straight onto the pixels unchanged: identity transform, no
    // clip narrower than the bitmap (no soft clip either), alpha 1 and no open transparency
    // layer. Drawing an image of the bitmap's size over the whole bitmap in Normal blend then
    // lands pixel for pixel; onto transparent pixels it equals writing its words.
    bool drawsStraightToPixels() const;
    // Whether every pixel is transparent (0).
    bool isTransparent() const;

    // An immutable snapshot of the pixels. Taking one when nothing changed since the last costs
    // nothing; otherwise one copy of the bitmap.
    ImageRef makeImage() const;
    // A snapshot of a part (pixels from the top-left, clipped to the bitmap); null when empty.
    ImageRef makeImage(Rect fromTopLeft) const;

    // Graphics state.
    void saveGState();
    void restoreGState();  // an unmatched restore is logged and ignored
    void translate(double tx, double ty);
    void scale(double sx, double sy);
    void rotate(double radians);
    void concat(const AffineTransform& t);
    void flip();  // translate(0, height), scale(1, -1)
    // User space to the y-up base space (identity for a new context).
    AffineTransform currentTransform() const;
    // User space to device pixels from the top-left.
    AffineTransform deviceTransform() const;
    void setAlpha(double alpha);  // clamped to [0, 1]
    double alpha() const;
    void setBlendMode(BlendMode mode);
    BlendMode blendMode() const;
    void setFillColor(const Color& c);
    void setFillColor(double r, double g, double b, double a);
    void setStrokeColor(const Color& c);
    void setStrokeColor(double r, double g, double b, double a);
    void setLineWidth(double w);
    void setLineCap(LineCap cap);
    void setLineDash(double phase, const std::vector<double>& lengths);  // empty: solid
    void setShouldAntialias(bool on);
    void setInterpolationQuality(InterpolationQuality q);
    InterpolationQuality interpolationQuality() const;

    // The current path.
    void beginPath();
    void moveTo(double x, double y);
    void addLineTo(double x, double y);
    void addCurveTo(double c1x, double c1y, double c2x, double c2y, double x, double y);
    void closePath();
    void addRect(Rect r);
    void addEllipseInRect(Rect r);
    void addPath(const Path& path);
    void fillPath(bool evenOdd = false);
    void strokePath();

    // Shapes (each with the current alpha, blend mode and clip).
    void clearRect(Rect r);  // transparent inside r and the clip, whatever the blend mode
    void fillRect(Rect r);
    void strokeRect(Rect r);
    void fillEllipseInRect(Rect r);
    void strokeEllipseInRect(Rect r);
    void strokeLine(Point from, Point to);
    // The image scaled into r, upright in y-up user space.
    void drawImage(Rect r, const Image& image);

    // Clipping (narrows the clip of the current state).
    void clipToRect(Rect r);
    void clipToPath(bool evenOdd = false);  // consumes the current path
    // A soft clip: the alpha of `mask` scaled into r (upright in y-up space) is the coverage.
    void clipToMask(Rect r, const Image& mask);
    // The clip's bounding rect in user space (the whole bitmap when nothing clips).
    Rect clipBoundingBox() const;

    // Drawing until the matching end goes to a transparent layer with alpha 1 and Normal blend;
    // at the end the layer is composited with the alpha, blend mode and clip current at begin.
    // Saves and restores the graphics state.
    void beginTransparencyLayer();
    void endTransparencyLayer();  // an unmatched end is logged and ignored

    // The Cairo context drawing is going to (the innermost transparency layer), for text drawing.
    // Its matrix and rect/path clip are current; a mask clip is not applied to what is drawn
    // directly through it. The bitmap counts as changed.
    cairo_t* cairoContext();

    struct Impl;
    // Internal: used by StampLayer.
    Impl& impl() { return *impl_; }

private:
    BitmapContext(int width, int height, std::unique_ptr<Impl> impl);
    static std::unique_ptr<BitmapContext> createSized(double width, double height, bool zeroed);
    int width_;
    int height_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qvx
