// The bitmap, image and shared-filter operations of UtilClassBitmaps.

#include "engine/services/UtilClassBitmaps.h"

#include "engine/services/GeometryHelpers.h"
#include "engine/services/UtilClass.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/ImageContext.h"
#include "platform/graphics/PixelFormat.h"
#include "platform/graphics/Png.h"
#include "platform/graphics/RectMath.h"
#include "platform/imaging/Filter.h"
#include "platform/imaging/FilterContext.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>

namespace qvx {

namespace {

BlendMode blendModeFromNumber(int mode) {
    switch (mode) {
        case 0: return BlendMode::Normal;
        case 4: return BlendMode::Darken;
        case 15: return BlendMode::Luminosity;
        case 17: return BlendMode::Copy;
        case 21: return BlendMode::DestinationOver;
        case 23: return BlendMode::DestinationOut;
        default:
            logLine("blend mode %d is not supported; drawing with Normal", mode);
            return BlendMode::Normal;
    }
}

// 0.5 gives 127.5, which rounds to 128. The clamp keeps an out-of-range component from wrapping:
// 1.2 gives 306 and is held at 255.
std::uint8_t channelByte(double c) {
    const long v = std::lround(c * 255.0);  // half away from zero
    return std::uint8_t(std::clamp<long>(v, 0, 255));
}

}  // namespace

namespace {

// The tint over rows of pixels, into a new image of their size.
ImageRef tintedRows(const Color& color, const PixelWord* first, std::ptrdiff_t stride, int w, int h) {
    const unsigned R = channelByte(color.red()), G = channelByte(color.green()), B = channelByte(color.blue());
    // Every word is written below: the store is not cleared first.
    auto store = std::make_shared<PixelStore>(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y) {
        // The source may be wider than w when only a rect of a bitmap is tinted; the new store is
        // packed.
        const PixelWord* row = first + std::ptrdiff_t(y) * stride;
        PixelWord* dst = store->words.get() + std::size_t(y) * std::size_t(w);
        for (int x = 0; x < w; ++x) {
            const PixelWord px = row[x];
            const unsigned A = alphaOf(px);
            if (A < 3) {
                dst[x] = 0;
                continue;
            }
            const unsigned r = redOf(px);
            // Red alone measures darkness. An opaque pixel with red 100 gives a = 155, and a tint
            // red of 200 then gives 155 * 200 / 255 = 121 in integer division.
            const unsigned a = (r != 0) ? ((A - r) & 0xFFu) : A;
            dst[x] = makePixel(std::uint8_t(a), std::uint8_t(a * R / 255), std::uint8_t(a * G / 255),
                               std::uint8_t(a * B / 255));
        }
    }
    ImageRef tinted = Image::fromStore(std::move(store), 0, w, h, w);
    if (!tinted) logLine("%s failed to create a bitmapcontext: Width:%d Height:%d", "replaceColor:inCGImage:", w, h);
    return tinted;
}

}  // namespace

// ---------------------------------------------------------------- bitmaps

void UtilClassBitmaps::flipContext(BitmapContext* bitmap) {
    if (!bitmap) {
        logLine("null context in flipcontext");
        return;
    }
    bitmap->flip();
}

void UtilClassBitmaps::clearContext(BitmapContext* bitmap, Rect r) {
    if (bitmap) bitmap->clearRect(r);
}

void UtilClassBitmaps::clearContext(BitmapContext* bitmap) {
    if (bitmap) bitmap->clearRect(makeRect(0, 0, bitmap->width(), bitmap->height()));
}

void UtilClassBitmaps::fillContext(BitmapContext* bitmap, const Color& color, Rect r) {
    if (!bitmap) return;
    // Copy mode replaces what is there, so a translucent colour does not blend with the old
    // pixels. The mode and fill colour stay set on the context afterwards.
    bitmap->setBlendMode(BlendMode::Copy);
    bitmap->setFillColor(color);
    bitmap->fillRect(r);
}

// Cuts sourceRect from the source, tinted when a colour is given, and draws it scaled into
// destRect. Both exits after saveGState restore the state, so the blend mode and alpha set here do
// not reach later drawing. Answers false when nothing could be cut.
bool UtilClassBitmaps::copyContextData(const BitmapContext* source, BitmapContext* dest, Rect sourceRect,
                                       Rect destRect, const Color* color, int blendMode, double alpha) {
    if (!source || !dest) {
        logLine("there was a null context in UTIL.CopyContextData");
        return false;
    }
    dest->saveGState();
    dest->setBlendMode(blendModeFromNumber(blendMode));
    dest->setAlpha(alpha);
    ImageRef crop;
    if (color) {
        // The tint reads the rect straight from the bitmap: no untinted copy is made first.
        const Rect r = rectIntersection(rectIntegral(sourceRect), makeRect(0, 0, source->width(), source->height()));
        // The rect is widened to whole pixels, then clipped to the bitmap, which keeps the raw row
        // reads in range. A rect from x 2.3 with width 4 ends at 6.3 and so becomes 2 to 7, 5
        // pixels wide.
        if (!rectIsEmpty(r)) {
            const int x = int(r.origin.x), y = int(r.origin.y);
            crop = tintedRows(*color, source->row(y) + x, source->strideWords(), int(r.size.width),
                              int(r.size.height));
        }
    } else {
        // Cropping straight from the bitmap copies only the rect, not the whole source.
        crop = source->makeImage(sourceRect);
    }
    if (!crop) {
        dest->restoreGState();
        return false;
    }
    dest->drawImage(destRect, *crop);
    dest->restoreGState();
    return true;
}

bool UtilClassBitmaps::copyImageData(const Image* image, BitmapContext* dest, Rect sourceRect, Rect destRect) {
    // A missing image here is what a failed filter render gives on the frame path: it is
    // refused and logged, and the frame simply goes without, rather than failing the app.
    if (!image || !dest) {
        logLine("Invalid args in copyImageData: A context is null");
        return false;
    }
    // drawImageInRect takes no context and draws into the current one, so dest is made current
    // first. popContext must run even when the crop fails, or dest would stay current.
    pushContext(*dest);
    dest->setBlendMode(BlendMode::Normal);
    ImageRef crop = image->cropped(sourceRect);
    if (crop) drawImageInRect(*crop, destRect, BlendMode::Normal, 1.0);
    popContext();
    return bool(crop);
}

void UtilClassBitmaps::renderImageRef(const Image* image, BitmapContext& bitmap, Point c,
                                      const AffineTransform& t, Point anchor) {
    if (!image) {
        logLine("%s was passed a null imageref", "renderImageRef:inContext:withCenter:andTransform:andAnchor:");
        return;
    }
    // The last transform call acts on the image first: flip within its own box, shift by the
    // anchor, apply t, move to c. The anchor is a fraction of the size: for a 200 by 100 image,
    // (0.5, 0.5) shifts by (-100, -50), so t pivots on the image's centre.
    const double W = image->width(), H = image->height();
    bitmap.saveGState();
    bitmap.translate(c.x, c.y);
    bitmap.concat(t);
    bitmap.translate(-anchor.x * W, -anchor.y * H);
    bitmap.translate(0, H);
    bitmap.scale(1, -1);
    bitmap.drawImage(makeRect(0, 0, W, H), *image);
    bitmap.restoreGState();
}

void UtilClassBitmaps::renderRect(Rect r, BitmapContext& bitmap, double red, double green, double blue, bool flip) {
    bitmap.saveGState();
    if (flip) bitmap.flip();
    bitmap.setStrokeColor(red, green, blue, 1.0);
    bitmap.strokeRect(r);
    bitmap.restoreGState();
}

std::unique_ptr<BitmapContext> UtilClassBitmaps::CGContext(BitmapContext& bitmap, double angle) {
    const double W = bitmap.width(), H = bitmap.height();
    // Only the size of the turned box is used: 200 by 100 after a quarter turn needs about 100 by
    // 200. Its origin is dropped because the drawing below is centred.
    const Rect box = rectApplyAffineTransform(makeRect(0, 0, W, H), AffineTransform::makeRotation(angle));
    auto turned = createBitmapContext(box.size.width, box.size.height);
    if (!turned) return nullptr;
    ImageRef image = bitmap.makeImage();
    // Moving the origin to the middle first makes the rotation turn about the centre. The
    // transform is left on the returned context, so later drawing there is turned and mirrored
    // too.
    turned->translate(turned->width() / 2.0, turned->height() / 2.0);
    turned->rotate(angle);
    turned->scale(1, -1);
    if (image) turned->drawImage(makeRect(-W / 2, -H / 2, W, H), *image);
    return turned;
}

ImageRef UtilClassBitmaps::imageWithColor(const Color& color, Rect r) {
    // The rect gives both the image size and the area filled, so the colour covers the whole image
    // only when the origin is 0, 0.
    if (!beginImageContext(r.size)) return nullptr;
    BitmapContext* ctx = currentContext();
    ctx->setFillColor(color);
    ctx->fillRect(r);
    ImageRef image = imageFromCurrentImageContext();
    endImageContext();
    return image;
}

ImageRef UtilClassBitmaps::scaleImage(const Image& image, Size size) {
    if (!beginImageContext(size)) return nullptr;
    drawImageInRect(image, makeRect(0, 0, size.width, size.height));
    ImageRef scaled = imageFromCurrentImageContext();
    endImageContext();
    return scaled;
}

ImageRef UtilClassBitmaps::contextRefToUIImage(const BitmapContext* bitmap) {
    return bitmap ? bitmap->makeImage() : nullptr;
}

ImageRef UtilClassBitmaps::cgContextRefToCoreImage(const BitmapContext* bitmap) {
    return contextRefToUIImage(bitmap);
}

std::optional<Data> UtilClassBitmaps::contextToData(const BitmapContext* bitmap) {
    ImageRef image = contextRefToUIImage(bitmap);
    if (!image) return std::nullopt;
    return encodePng(*image);
}

std::optional<Color> UtilClassBitmaps::getPixelColorAtLocation(Point p, const BitmapContext* bitmap) {
    if (!bitmap) return std::nullopt;
    const double W = bitmap->width();
    // One factor, taken from the widths, serves both axes. A bitmap 1536 wide on a screen 768
    // points wide gives 2, so x 10.3 becomes 20.6 and reads column 21. Rounding can reach the
    // width itself: x 767.9 gives 1536, which the check below answers with nullopt.
    const double k = W / UtilClass::screenSizePotraitInPoints().width;
    const double fx = std::round(p.x * k), fy = std::round(p.y * k);
    // Each coordinate is checked on its own: a point past the right edge must not read the
    // next row, nor a negative one memory before the bitmap.
    if (!std::isfinite(fx) || !std::isfinite(fy) || fx < 0 || fy < 0 || fx >= W || fy >= bitmap->height())
        return std::nullopt;
    const PixelWord px = bitmap->pixel(int(fx), int(fy));
    return Color(double(float(redOf(px)) / 255.0f), double(float(greenOf(px)) / 255.0f),
                 double(float(blueOf(px)) / 255.0f), double(float(alphaOf(px)) / 255.0f));
}

// The tint: a mark's darkness becomes the opacity of `color`. For each premultiplied pixel
// (A, r, g, b): the new alpha is A - r (A when r is 0), so opaque black stays opaque and white
// turns transparent, and the colour channels are that alpha times the colour. Pixels with an
// alpha below 3 become fully transparent (colour included, so the result stays a valid
// premultiplied pixel).
ImageRef UtilClassBitmaps::replaceColor(const Color& color, const Image* image) {
    if (!image) {
        logLine("%s was passed a NULL imagereg", "replaceColor:inCGImage:");
        return nullptr;
    }
    return tintedRows(color, image->row(0), image->strideWords(), image->width(), image->height());
}

ImageRef UtilClassBitmaps::colorizeImage(const Image* image, const Color& color) {
    return replaceColor(color, image);
}

ImageRef UtilClassBitmaps::changeColorForImage(const Image& image, const Color& color) {
    auto ctx = BitmapContext::create(image.width(), image.height());
    if (!ctx) return nullptr;
    const Rect all = makeRect(0, 0, image.width(), image.height());
    // The clip has to come before the fill, as it limits only later drawing. The fill's alpha is
    // fixed at 0.75; the alpha of the given colour is ignored.
    ctx->clipToMask(all, image);
    ctx->setFillColor(color.red(), color.green(), color.blue(), 0.75);
    ctx->fillRect(all);
    return ctx->makeImage();
}

ImageRef UtilClassBitmaps::colorImage(const Image& image, const Color& color) {
    const double scale = UtilClass::screenSizePotraitInPixels().width / UtilClass::screenSizePotraitInPoints().width;
    const Size points = image.size();
    auto ctx = BitmapContext::create(points.width * scale, points.height * scale);
    if (!ctx) return nullptr;
    const Rect all = makeRect(0, 0, ctx->width(), ctx->height());
    ctx->setFillColor(0, 0, 0, 1);  // opaque: nothing of the colour's alpha shows through
    ctx->fillRect(all);
    ctx->setFillColor(color);
    ctx->fillRect(all);
    ctx->drawImage(all, image);
    ImageRef out = ctx->makeImage();
    return out ? out->withScale(scale) : nullptr;
}

ImageRef UtilClassBitmaps::rotate(const Image& image, int orientation) {
    double angle = 0;
    // 0 and 3 give a quarter turn, 2 the opposite one; other numbers leave the angle at 0.
    if (orientation == 0 || orientation == 3) angle = std::numbers::pi / 2;
    else if (orientation == 2) angle = -std::numbers::pi / 2;
    if (!beginImageContext(image.size())) return nullptr;
    currentContext()->rotate(angle);
    drawImageInRect(image, makeRect(0, 0, image.size().width, image.size().height));
    ImageRef out = imageFromCurrentImageContext();
    endImageContext();
    return out;
}

// ---------------------------------------------------------------- shared filters

namespace {

// State shared by the filter operations below. A filter slot is filled only while empty, so the
// first call to need it decides which kind of filter it holds; later calls reuse that filter with
// the values it has until resetSharedFiltersForTesting.
struct SharedFilters {
    // Recursive because pointillizeWithBlur holds it while calling initCoreImageFilters, which
    // locks it again; a plain mutex would hang there.
    std::recursive_mutex mutex;
    std::unique_ptr<FilterContext> pointillizeContext;
    std::unique_ptr<FilterContext> blurContext;
    std::unique_ptr<Filter> pointillize;
    std::unique_ptr<Filter> blur;
    // The radius last passed through initCoreImageFilters. CIBlur sets the filter without updating
    // this, so the two can differ.
    std::optional<double> rememberedBlurRadius;
};

SharedFilters& shared() {
    static SharedFilters filters;  // made on first use, kept for the whole run
    return filters;
}

// Our filters answer exactly their input's extent, so the output is copied back over the
// source rect as it is: no offset is needed to line a grown output extent up again.
void copyBack(const ImageRef& rendered, BitmapContext& dest, int W, int H) {
    if (!rendered) return;  // a failed render leaves the destination as it was
    // The flip stays on dest when this returns, so the callers wrap the call in saveGState and
    // restoreGState.
    UtilClassBitmaps::flipContext(&dest);
    UtilClassBitmaps::copyImageData(rendered.get(), &dest, makeRect(0, 0, W, H), makeRect(0, 0, W, H));
}

PixelRows rowsOf(const Image& image) {
    return {image.row(0), image.strideWords(), image.width(), image.height()};
}

// Copying an output back draws it in Normal blend over the whole destination. Onto a
// transparent destination of the same size that draws straight to its pixels, that lands the
// output's words exactly as they are: the filter may then write them there itself, with no
// output image and no drawing. Answers whether it did.
bool renderStraightInto(FilterContext& context, const Filter& filter, PixelRows in, BitmapContext& dest) {
    // False is no failure: the caller then renders to an image and uses copyBack. The destination
    // must be transparent because Normal blending would mix its old pixels with the output, while
    // a direct write replaces them.
    if (in.isEmpty() || dest.width() != in.width || dest.height() != in.height) return false;
    if (!dest.drawsStraightToPixels() || !dest.isTransparent()) return false;
    const MutablePixelRows out{dest.row(0), dest.strideWords(), dest.width(), dest.height()};
    return context.renderInto(filter, in, out);
}

}  // namespace

// Creates what is missing and brings the blur radius up to date. The first argument counts only
// when the pointillize filter is made: from empty slots, calls with (10, 4) and then (12, 6) leave
// its radius at 10 and the blur radius at 6.
void UtilClassBitmaps::initCoreImageFilters(double p, double q) {
    SharedFilters& s = shared();
    std::lock_guard lock(s.mutex);
    if (!s.pointillizeContext) s.pointillizeContext = std::make_unique<FilterContext>();
    if (!s.blurContext) s.blurContext = std::make_unique<FilterContext>();
    if (!s.pointillize) {
        s.pointillize = Filter::named("CIPointillize");
        if (s.pointillize) {
            s.pointillize->setValue(double(float(p)), kInputRadiusKey);
            s.pointillize->setValue(Point{0, 0}, kInputCenterKey);
        }
    }
    if (!s.blur) {
        s.blur = Filter::named("CIDiscBlur");
        if (s.blur) s.blur->setValue(q, kInputRadiusKey);
        s.rememberedBlurRadius = q;
    }
    if (s.blur && s.rememberedBlurRadius != q) {
        s.blur->setValue(q, kInputRadiusKey);
        s.rememberedBlurRadius = q;
    }
}

// Writes straight into dest when it can, otherwise goes by snapshot, render and copyBack. The
// centre is set only when this call makes the filter, while the radius is set each time. Without a
// filter dest keeps its pixels.
void UtilClassBitmaps::pointillize(const BitmapContext& source, BitmapContext& dest, double pointSize) {
    SharedFilters& s = shared();
    std::lock_guard lock(s.mutex);
    dest.saveGState();
    const int W = source.width(), H = source.height();
    if (!s.pointillizeContext) s.pointillizeContext = std::make_unique<FilterContext>();
    if (!s.pointillize) {
        s.pointillize = Filter::named("CIPointillize");
        if (s.pointillize) s.pointillize->setValue(Point{W / 2.0, H / 2.0}, kInputCenterKey);
    }
    if (s.pointillize) {
        s.pointillize->setValue(pointSize, kInputRadiusKey);
        // The source's own pixels are the input: no snapshot of them is taken for the filter.
        const PixelRows in{source.row(0), source.strideWords(), W, H};
        if (!renderStraightInto(*s.pointillizeContext, *s.pointillize, in, dest)) {
            if (ImageRef image = source.makeImage()) {
                s.pointillize->setInputImage(image);
                copyBack(s.pointillizeContext->render(*s.pointillize), dest, W, H);
                s.pointillize->setInputImage(nullptr);  // the filter keeps no frame alive
            }
        }
    }
    dest.restoreGState();
}

// Feeds the blur's output to the pointillize filter. One lock covers the whole run, so no other
// operation here can change the shared radii or centre between setting and rendering.
void UtilClassBitmaps::pointillizeWithBlur(const BitmapContext& source, BitmapContext& dest, double pointSize,
                                           double radius, Point center) {
    SharedFilters& s = shared();
    std::lock_guard lock(s.mutex);
    dest.saveGState();
    ImageRef image = source.makeImage();
    const int W = source.width(), H = source.height();
    initCoreImageFilters(pointSize, radius);
    if (s.blur && s.pointillize && image) {
        s.blur->setInputImage(image);
        // Needed even after initCoreImageFilters, which compares only with the remembered radius:
        // if CIBlur has set 9 since a remembered 4, asking for 4 again changes nothing there and
        // the blur would run with 9.
        s.blur->setValue(radius, kInputRadiusKey);
        s.pointillize->setValue(center, kInputCenterKey);
        s.pointillize->setValue(pointSize, kInputRadiusKey);
        ImageRef blurred = s.blur->outputImage();
        const bool straight = blurred && renderStraightInto(*s.pointillizeContext, *s.pointillize,
                                                            rowsOf(*blurred), dest);
        if (!straight) {
            s.pointillize->setInputImage(blurred);
            copyBack(s.pointillizeContext->render(*s.pointillize), dest, W, H);
        }
        s.pointillize->setInputImage(nullptr);
        s.blur->setInputImage(nullptr);
    }
    dest.restoreGState();
}

void UtilClassBitmaps::CIBlur(const BitmapContext& source, BitmapContext& dest, double radius) {
    SharedFilters& s = shared();
    std::lock_guard lock(s.mutex);
    dest.saveGState();
    const int W = source.width(), H = source.height();
    if (!s.blurContext) s.blurContext = std::make_unique<FilterContext>();
    // A blur filter already made, such as the disc blur of initCoreImageFilters, is used as it is;
    // the Gaussian is made only when the slot is empty.
    if (!s.blur) s.blur = Filter::named("CIGaussianBlur");
    if (s.blur) {
        s.blur->setValue(radius, kInputRadiusKey);  // the remembered radius stays as it was
        const PixelRows in{source.row(0), source.strideWords(), W, H};
        if (!renderStraightInto(*s.blurContext, *s.blur, in, dest)) {
            if (ImageRef image = source.makeImage()) {
                s.blur->setInputImage(image);
                copyBack(s.blurContext->render(*s.blur), dest, W, H);
                s.blur->setInputImage(nullptr);
            }
        }
    }
    dest.restoreGState();
}

// Sets no radius or centre, so the filter runs with the values it already holds. The output goes
// through copyBack and is blended over what dest contains.
void UtilClassBitmaps::lineOverlay(const BitmapContext& source, BitmapContext& dest) {
    SharedFilters& s = shared();
    std::lock_guard lock(s.mutex);
    dest.saveGState();
    ImageRef image = source.makeImage();
    const int W = source.width(), H = source.height();
    if (!s.pointillizeContext) s.pointillizeContext = std::make_unique<FilterContext>();
    if (!s.pointillize) s.pointillize = Filter::named("CIDotScreen");
    if (s.pointillize && image) {
        s.pointillize->setInputImage(image);
        copyBack(s.pointillizeContext->render(*s.pointillize), dest, W, H);
        s.pointillize->setInputImage(nullptr);
    }
    dest.restoreGState();
}

std::optional<double> UtilClassBitmaps::sharedBlurRadius() {
    SharedFilters& s = shared();
    std::lock_guard lock(s.mutex);
    // Asks the filter itself: after initCoreImageFilters with 4 and CIBlur with 9 this answers 9,
    // while rememberedBlurRadius answers 4. Without a blur filter the answer is nullopt.
    return s.blur ? s.blur->numberValue(kInputRadiusKey) : std::nullopt;
}

std::optional<double> UtilClassBitmaps::sharedPointillizeRadius() {
    SharedFilters& s = shared();
    std::lock_guard lock(s.mutex);
    return s.pointillize ? s.pointillize->numberValue(kInputRadiusKey) : std::nullopt;
}

std::optional<Point> UtilClassBitmaps::sharedPointillizeCenter() {
    SharedFilters& s = shared();
    std::lock_guard lock(s.mutex);
    return s.pointillize ? s.pointillize->pointValue(kInputCenterKey) : std::nullopt;
}

std::optional<double> UtilClassBitmaps::rememberedBlurRadius() {
    SharedFilters& s = shared();
    std::lock_guard lock(s.mutex);
    return s.rememberedBlurRadius;
}

void UtilClassBitmaps::resetSharedFiltersForTesting() {
    SharedFilters& s = shared();
    std::lock_guard lock(s.mutex);
    // With the slots empty, the next call chooses the filter kinds and starting values anew.
    s.pointillize.reset();
    s.blur.reset();
    s.pointillizeContext.reset();
    s.blurContext.reset();
    s.rememberedBlurRadius.reset();
}

// Three box passes (each a horizontal then a vertical running sum with the edges extended) with
// an odd kernel of trunc(r * 3 * sqrt(2 pi) / 4 + 0.5) pixels approximate a Gaussian.
void UtilClassBitmaps::stackBlur2(const BitmapContext& source, BitmapContext& dest, double radius) {
    const int W = source.width(), H = source.height();
    if (dest.width() != W || dest.height() != H) {
        logLine("stackBlur2: source and destination sizes differ");
        return;
    }
    // Radius 10 gives 19.3, cut to 19, so half is 9. Radius 4 gives 8.02, cut to 8, which grows to
    // 9 because only an odd kernel has a centre pixel. The upper limit 4095 is already odd. A
    // radius of 0 or a non-finite one gives 1, which leaves the pixels unchanged.
    const double d = std::trunc(radius * 3.0 * std::sqrt(2.0 * std::numbers::pi) / 4.0 + 0.5);
    long kernel = std::isfinite(d) ? long(std::clamp(d, 1.0, 4095.0)) : 1;
    if (kernel % 2 == 0) kernel += 1;
    const long half = kernel / 2;
    // The source is copied out in full before dest is written, so both may be the same bitmap.
    std::vector<PixelWord> a(std::size_t(W) * std::size_t(H)), b(a.size());
    for (int y = 0; y < H; ++y) std::copy_n(source.row(y), W, a.begin() + std::ptrdiff_t(y) * W);
    // Each output pixel is the mean of its neighbours along one axis, kept as a running sum, so
    // the cost per pixel does not grow with the radius. The two vectors must differ: pixels
    // already passed are read again when they leave the sum.
    auto boxPass = [&](const std::vector<PixelWord>& in, std::vector<PixelWord>& out, bool horizontal) {
        const int lines = horizontal ? H : W, length = horizontal ? W : H;
        const std::ptrdiff_t step = horizontal ? 1 : W;
        for (int line = 0; line < lines; ++line) {
            const std::ptrdiff_t base = horizontal ? std::ptrdiff_t(line) * W : line;
            // Positions outside the line are held at its ends, so at(-3) reads pixel 0 and the
            // borders do not fade towards zero.
            auto at = [&](long i) { return in[std::size_t(base + std::clamp<long>(i, 0, length - 1) * step)]; };
            unsigned long sum[4] = {0, 0, 0, 0};
            for (long i = -half; i <= half; ++i) {
                const PixelWord p = at(i);
                sum[0] += alphaOf(p); sum[1] += redOf(p); sum[2] += greenOf(p); sum[3] += blueOf(p);
            }
            for (long i = 0; i < length; ++i) {
                const unsigned long k = unsigned(kernel);
                // Adding k / 2 rounds to the nearest value: with a kernel of 5 and a sum of 14, 16
                // / 5 gives 3, where plain division would give 2.
                out[std::size_t(base + i * step)] =
                    makePixel(std::uint8_t((sum[0] + k / 2) / k), std::uint8_t((sum[1] + k / 2) / k),
                              std::uint8_t((sum[2] + k / 2) / k), std::uint8_t((sum[3] + k / 2) / k));
                // Slides the window one pixel on: with half at 4 and i at 10 it covers 6 to 14, so
                // 6 leaves and 15 enters.
                const PixelWord leaving = at(i - half), entering = at(i + half + 1);
                sum[0] += alphaOf(entering); sum[0] -= alphaOf(leaving);
                sum[1] += redOf(entering);   sum[1] -= redOf(leaving);
                sum[2] += greenOf(entering); sum[2] -= greenOf(leaving);
                sum[3] += blueOf(entering);  sum[3] -= blueOf(leaving);
            }
        }
    };
    for (int pass = 0; pass < 3; ++pass) {
        // Each round ends with its result back in a, which is why the copy after the loop reads a.
        boxPass(a, b, true);
        boxPass(b, a, false);
    }
    for (int y = 0; y < H; ++y) std::copy_n(a.begin() + std::ptrdiff_t(y) * W, W, dest.row(y));
}

}  // namespace qvx
