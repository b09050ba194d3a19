#pragma once
// The geometry and bitmap class operations of UtilClass: conversions between zoomed, screen and
// layer spaces, shape tests on touch paths, and the creation, flipping, clearing, filling,
// copying and filtering of bitmaps. Callers write UtilClass::op(...). Every bitmap or image an
// operation makes belongs to the caller (unique_ptr / ImageRef).

#include "platform/foundation/Color.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Geometry.h"
#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"

#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace qvx {

struct simpleColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;
};

// The answer of the circle test: radius, centre, and whether the path is a circle.
struct circleDef {
    double radius = 0;
    Point center;
    bool isCircle = false;
};

struct UtilClassBitmaps {
    // ------------------------------------------------------------ spaces and rects

    // r scaled by output.height / input.height about the output space's centre and bounded under
    // t; the scale factor argument plays no part.
    static Rect TransformRectSpace(Rect r, const AffineTransform& t, Size inputSpaceSize,
                                   Size outputSpaceSize, double scaleFactor);
    // The bounding rect of r under t applied about r's centre.
    static Rect transformRect(Rect r, const AffineTransform& t);
    static Point getOffsetFromTransform(const AffineTransform& t, Rect bounds);
    static Rect zoomOffsetToRect(double zoom, Point offset, Rect r);
    // Cells across and down: ceil(trunc(w) / cell), ceil(trunc(h) / cell).
    static Size CellsFromSize(Size size, int cellSize);
    static Rect rectFromHashLocation(int column, int row, double cellSize);
    static bool aspectMatch(Size a, Size b);
    static Point screenToZoom(Point p, Point offset, double zoom);
    static Point screenToLogical(Point p, Point offset, double zoom);
    static Point zoomToScreen(Point p, Point offset, double zoom);
    static Point zoomToScreen(double x, double y, Point offset, double zoom);
    static Point logicalToScreen(Point p, Point offset, double zoom);
    static Rect rectToScreenSpace(Rect r, Point offset, double zoom);
    static Rect rectToZoomSpace(Rect r, Point offset, double zoom);
    // |a - p| + |b - p| - |a - b| + 1 in single precision: 1 on the segment.
    static double pointOnLine(Point p, Point a, Point b);
    // Running means of the values given (count and sum kept for the process).
    static double addStartTouchPoint(double value);
    static double addTouchPoint(double value);
    static bool colorsAreSame(simpleColor a, simpleColor b, double tolerance);
    // Colour channels interpolated; the answer's alpha is t itself.
    static simpleColor lerp(simpleColor a, simpleColor b, double t);
    static Color lerpColor(const Color& a, const Color& b, double t);

    // ------------------------------------------------------------ shape tests on samples
    // Samples are any records with `location` and `pathMajorRadius` (the input samples).

    // Least-squares slope of the radius against the sample's place in the list; NaN when empty.
    template <class Sample>
    static double slope(std::span<const Sample> samples) {
        std::vector<double> radii;
        radii.reserve(samples.size());
        for (const auto& s : samples) radii.push_back(s.pathMajorRadius);
        return slopeOfValues(radii);
    }
    template <class Sample>
    static bool pathIsCircle(std::span<const Sample> samples) {
        return pathIsCircleAt(locationsOf(samples));
    }
    template <class Sample>
    static circleDef pathIsCircleSP(std::span<const Sample> samples) {
        return pathIsCircleSPAt(locationsOf(samples));
    }
    template <class Sample>
    static double stdDeviationOfRadius(std::span<const Sample> samples) {
        return stdDeviationOfRadiusAt(locationsOf(samples));
    }
    static double slopeOfValues(const std::vector<double>& values);
    static bool pathIsCircleAt(const std::vector<Point>& points);
    static circleDef pathIsCircleSPAt(const std::vector<Point>& points);
    static double stdDeviationOfRadiusAt(const std::vector<Point>& points);

    // ------------------------------------------------------------ bitmaps

    // Translate by (0, height) and scale by (1, -1): y runs down from the top-left.
    static void flipContext(BitmapContext* bitmap);
    static void clearContext(BitmapContext* bitmap, Rect r);
    static void clearContext(BitmapContext* bitmap);
    // Fills r in blend mode Copy, which stays set on the bitmap afterwards.
    static void fillContext(BitmapContext* bitmap, const Color& color, Rect r);
    // Crops the source (rect from the top-left pixel), tints it with `color` when given, and
    // draws it into destRect with the blend mode (by number) and alpha. False when nothing
    // could be drawn.
    static bool copyContextData(const BitmapContext* source, BitmapContext* dest, Rect sourceRect,
                                Rect destRect, const Color* color, int blendMode, double alpha);
    // Draws the image's sourceRect (from the top-left) into destRect of dest, upright in
    // top-left space, blend mode Normal (left set on dest). False (logged) without an image or
    // a bitmap.
    static bool copyImageData(const Image* image, BitmapContext* dest, Rect sourceRect, Rect destRect);
    static void renderImageRef(const Image* image, BitmapContext& bitmap, Point center,
                               const AffineTransform& t, Point anchor);
    static void renderRect(Rect r, BitmapContext& bitmap, double red, double green, double blue, bool flip);
    // A new bitmap the size of the bounding box of `bitmap` turned by the angle, holding it
    // turned about its centre.
    static std::unique_ptr<BitmapContext> CGContext(BitmapContext& bitmap, double rotatedBy);
    static ImageRef imageWithColor(const Color& color, Rect r);
    static ImageRef scaleImage(const Image& image, Size size);
    static ImageRef contextRefToUIImage(const BitmapContext* bitmap);
    static ImageRef cgContextRefToCoreImage(const BitmapContext* bitmap);
    static std::optional<Data> contextToData(const BitmapContext* bitmap);
    // The colour (premultiplied components, as stored) under p, in points of the portrait
    // screen; nullopt without a bitmap or outside it.
    static std::optional<Color> getPixelColorAtLocation(Point p, const BitmapContext* bitmap);
    // The mark's darkness becomes the opacity of `color` (see UtilClassBitmaps.cpp).
    static ImageRef replaceColor(const Color& color, const Image* image);
    static ImageRef colorizeImage(const Image* image, const Color& color);
    static ImageRef changeColorForImage(const Image& image, const Color& color);
    static ImageRef colorImage(const Image& image, const Color& color);
    static ImageRef rotate(const Image& image, int orientation);

    // ------------------------------------------------------------ shared filters
    // Process-wide, made on first use and kept; each call sets the filters' inputs, which stay
    // set for later calls. Calls are serialised by a lock.

    static void initCoreImageFilters(double pointRadius, double blurRadius);
    static void pointillize(const BitmapContext& source, BitmapContext& dest, double pointSize);
    static void pointillizeWithBlur(const BitmapContext& source, BitmapContext& dest,
                                    double pointSize, double radius, Point center);
    static void CIBlur(const BitmapContext& source, BitmapContext& dest, double radius);
    static void lineOverlay(const BitmapContext& source, BitmapContext& dest);
    static void stackBlur2(const BitmapContext& source, BitmapContext& dest, double radius);
    static void logAllFilters() {}
    // The inputs currently set on the shared filters (diagnostics and tests); nullopt when the
    // filter does not exist yet.
    static std::optional<double> sharedBlurRadius();
    static std::optional<double> sharedPointillizeRadius();
    static std::optional<Point> sharedPointillizeCenter();
    static std::optional<double> rememberedBlurRadius();
    static void resetSharedFiltersForTesting();

private:
    template <class Sample>
    static std::vector<Point> locationsOf(std::span<const Sample> samples) {
        std::vector<Point> out;
        out.reserve(samples.size());
        for (const auto& s : samples) out.push_back(s.location);
        return out;
    }
};

}  // namespace qvx
