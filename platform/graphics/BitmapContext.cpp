/*
 * Draws shapes, images and layers into a block of 32-bit pixels that Cairo, pixman and direct row
 * access all share. Each context keeps a stack of graphics states beside Cairo's own save stack,
 * and the two must move in step. Fills, strokes, image draws and finished layers meet in render(),
 * which applies alpha, blend mode and soft clip. Pixel reads first flush pending Cairo work, and
 * direct writes are flagged so that the next Cairo draw notices them. While the current transform
 * is singular, drawing does nothing.
 */
#include "platform/graphics/BitmapContext.h"

#include "platform/foundation/Color.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/BitmapContextImpl.h"
#include "platform/graphics/Path.h"
#include "platform/graphics/RectMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qvx {

namespace {

// Cairo image surfaces are limited to 32767 pixels a side; the byte count must fit an int too.
constexpr int kMaxSide = 32767;
// At four bytes a pixel, 16384 x 16384 is exactly this limit and passes, while 32767 x 32767 is
// refused although each side is allowed.
constexpr std::int64_t kMaxBytes = std::int64_t(1) << 30;

bool finite(double v) { return std::isfinite(v); }
bool finiteRect(Rect r) {
    return finite(r.origin.x) && finite(r.origin.y) && finite(r.size.width) && finite(r.size.height);
}
// NaN and both infinities become 0, not the nearest end of the range: std::clamp alone would let
// NaN through into a colour or an alpha.
double clamp01(double v) { return finite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

// Copy maps to SOURCE, which replaces the destination instead of blending with it. render() tests
// for that operator, since a global alpha below 1 needs other handling there.
cairo_operator_t operatorFor(BlendMode mode) {
    switch (mode) {
        case BlendMode::Normal: return CAIRO_OPERATOR_OVER;
        case BlendMode::Darken: return CAIRO_OPERATOR_DARKEN;
        case BlendMode::Luminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
        case BlendMode::Copy: return CAIRO_OPERATOR_SOURCE;
        case BlendMode::DestinationOver: return CAIRO_OPERATOR_DEST_OVER;
        case BlendMode::DestinationOut: return CAIRO_OPERATOR_DEST_OUT;
    }
    return CAIRO_OPERATOR_OVER;
}

// A cast can put a value outside the enumerators into a BlendMode. This list has to match the one
// in operatorFor: a mode added only there would be refused by setBlendMode and drawn as Normal.
bool knownMode(BlendMode mode) {
    switch (mode) {
        case BlendMode::Normal: case BlendMode::Darken: case BlendMode::Luminosity:
        case BlendMode::Copy: case BlendMode::DestinationOver: case BlendMode::DestinationOut:
            return true;
    }
    return false;
}

cairo_filter_t filterFor(InterpolationQuality q) {
    switch (q) {
        case InterpolationQuality::None: return CAIRO_FILTER_NEAREST;
        case InterpolationQuality::Low: return CAIRO_FILTER_BILINEAR;
        case InterpolationQuality::Default:
        case InterpolationQuality::Medium: return CAIRO_FILTER_GOOD;
        case InterpolationQuality::High: return CAIRO_FILTER_BEST;
    }
    return CAIRO_FILTER_GOOD;
}

// Keeps the current path across an operation that needs a path of its own (image draws and
// rect clips leave the caller's path alone).
class PathKeeper {
public:
    // The copy is taken in user space, so the same transform must be in force when the destructor
    // appends it, or the caller's path would come back in another place. With no current point
    // there is nothing to copy and path_ stays null.
    explicit PathKeeper(cairo_t* cr) : cr_(cr) {
        if (cairo_has_current_point(cr)) path_ = cairo_copy_path(cr);
        cairo_new_path(cr);
    }
    // Whatever path the operation left behind is dropped first, otherwise it would be joined to
    // the caller's.
    ~PathKeeper() {
        cairo_new_path(cr_);
        if (path_) {
            cairo_append_path(cr_, path_);
            cairo_path_destroy(path_);
        }
    }
    PathKeeper(const PathKeeper&) = delete;
    PathKeeper& operator=(const PathKeeper&) = delete;

private:
    cairo_t* cr_;
    cairo_path_t* path_ = nullptr;
};

// The pattern that places `image` upright (top row at the top of r in y-up space) in r.
PatternPtr imagePattern(const Image& image, Rect r, cairo_surface_t* surface,
                        InterpolationQuality q, cairo_extend_t extend) {
    // The size of r must not be zero, because it divides the image size below; both callers turn
    // empty rects away first.
    r = rectStandardized(r);
    PatternPtr pattern(cairo_pattern_create_for_surface(surface));
    const double sx = image.width() / r.size.width;
    const double sy = image.height() / r.size.height;
    cairo_matrix_t m;
    // A pattern matrix maps user space to image pixels, the reverse of the drawing direction. For
    // a 10 x 20 image in the rect (100, 50, 20, 40) both scales are 0.5: the top edge y = 90 gives
    // -45 + 45 = row 0, and the bottom edge y = 50 gives -25 + 45 = 20.
    cairo_matrix_init(&m, sx, 0, 0, -sy, -r.origin.x * sx, (r.origin.y + r.size.height) * sy);
    cairo_pattern_set_matrix(pattern.get(), &m);
    cairo_pattern_set_filter(pattern.get(), filterFor(q));
    cairo_pattern_set_extend(pattern.get(), extend);
    return pattern;
}

// How render() turns its source into pixels: through the current path filled by either rule, along
// its stroke, or, with Paint, over the whole clip without regard to the path.
enum class Cover { Fill, FillEvenOdd, Stroke, Paint };

}  // namespace

SurfacePtr surfaceForImage(const Image& image) {
    // Cairo only reads a source surface, so handing it the image's const pixels is safe.
    auto* data = reinterpret_cast<unsigned char*>(const_cast<PixelWord*>(image.row(0)));
    // The surface borrows the pixels and does not own them, so the image has to outlive the
    // surface and every pattern made from it.
    return SurfacePtr(cairo_image_surface_create_for_data(
        data, CAIRO_FORMAT_ARGB32, image.width(), image.height(), int(image.bytesPerRow())));
}

// ---------------------------------------------------------------------------------------------
// Impl

cairo_matrix_t BitmapContext::Impl::deviceMatrix() const {
    // The base matrix turns y-up user space into the top-left device rows.
    const AffineTransform base{1, 0, 0, -1, 0, double(height)};
    // The base comes last, after the user's own transform. In a context 100 high, user y = 10
    // lands at device y = 90, counted from the top row.
    const AffineTransform d = state().ctm.concat(base);
    cairo_matrix_t m;
    cairo_matrix_init(&m, d.a, d.b, d.c, d.d, d.tx, d.ty);
    return m;
}

void BitmapContext::Impl::applyMatrix() {
    GState& s = state();
    // Cairo enters a permanent error state on a singular matrix; such a transform draws nothing
    // here instead, until a restore brings back a usable one.
    s.singular = !s.ctm.isInvertible() || !finite(s.ctm.a) || !finite(s.ctm.b) ||
                 !finite(s.ctm.c) || !finite(s.ctm.d);
    // Cairo keeps the last usable matrix here, which no longer matches ctm. That is why the path
    // and drawing methods test the singular flag before handing coordinates to Cairo.
    if (s.singular) return;
    const cairo_matrix_t m = deviceMatrix();
    cairo_set_matrix(cr.get(), &m);
}

// Completes Cairo's outstanding drawing so that the pixel memory can be read. The flag makes
// repeated reads cheap: pixel() called in a loop flushes at most once between draws.
void BitmapContext::Impl::syncForRead() const {
    if (cairoPending) {
        cairo_surface_flush(surface.get());
        cairoPending = false;
    }
}

void BitmapContext::Impl::willDrawWithCairo() {
    // Cairo may hold its own idea of the surface contents, so it has to be told about pixels
    // written behind its back before it draws again.
    if (externalWrites) {
        cairo_surface_mark_dirty(surface.get());
        externalWrites = false;
    }
    cairoPending = true;
    changed();
}

void BitmapContext::Impl::willWriteDirectly() {
    // Cairo's pending drawing must land before the direct write, or a later flush could put older
    // results over the new pixels.
    syncForRead();
    externalWrites = true;
    changed();
}

pixman_image_t* BitmapContext::Impl::pixmanImage() {
    // Made on first use and kept. It wraps the same pixel memory and does no flushing or flagging
    // itself, so code that draws through it must also go through willWriteDirectly().
    if (!pixmanTarget)
        pixmanTarget.reset(pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height,
                                                    reinterpret_cast<uint32_t*>(pixels.get()),
                                                    width * kBytesPerPixel));
    return pixmanTarget.get();
}

namespace {

// Narrows the clip to the whole device pixels around a user-space box.
void clipToDeviceBounds(cairo_t* cr, double x0, double y0, double x1, double y1) {
    // All four corners are transformed because under a rotation any of them can be the extreme one
    // in device space.
    double xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (int i = 0; i < 4; ++i) {
        cairo_user_to_device(cr, &xs[i], &ys[i]);
        minX = std::min(minX, xs[i]); maxX = std::max(maxX, xs[i]);
        minY = std::min(minY, ys[i]); maxY = std::max(maxY, ys[i]);
    }
    cairo_matrix_t saved;
    cairo_get_matrix(cr, &saved);
    cairo_identity_matrix(cr);
    // A margin of one pixel is added on each side. For minX 2.3 and maxX 7.6 the box starts at 1
    // and is 8 - 2 + 2 = 8 wide, so it ends at 9.
    cairo_rectangle(cr, std::floor(minX) - 1, std::floor(minY) - 1,
                    std::ceil(maxX) - std::floor(minX) + 2, std::ceil(maxY) - std::floor(minY) + 2);
    cairo_clip(cr);
    cairo_set_matrix(cr, &saved);
}

// One drawing operation: `source` (a pattern, or null for the colour `rgba`) through the
// current path, stroke, or the whole clip, with the state's alpha, blend mode and soft clip.
void render(BitmapContext::Impl& im, cairo_pattern_t* source, const double* rgba, Cover cover,
            cairo_operator_t op) {
    cairo_t* cr = im.cr.get();
    const GState& s = im.state();
    // This comes before any Cairo call, so that direct pixel writes made since the last draw are
    // announced first.
    im.willDrawWithCairo();

    PatternPtr owned;
    double coverAlpha = 1;
    if (!source) {
        // A plain colour carries the global alpha itself: colour alpha 0.5 at global alpha 0.5
        // gives 0.25. coverAlpha stays 1, so without a soft clip the shape is drawn directly in
        // one step.
        owned.reset(cairo_pattern_create_rgba(rgba[0], rgba[1], rgba[2], rgba[3] * s.alpha));
        source = owned.get();
    } else if (s.alpha < 1 && op == CAIRO_OPERATOR_SOURCE) {
        // Copy replaces the destination with the source at the global alpha; a coverage of
        // alpha would mix in the old pixels instead, so fold alpha into the source.
        cairo_path_t* path = cairo_copy_path(cr);
        cairo_new_path(cr);
        cairo_push_group(cr);
        // The group starts out transparent and receives the source at reduced alpha. Opaque red
        // copied at alpha 0.5 therefore leaves half-transparent red, with nothing of the old pixel
        // in it.
        cairo_set_source(cr, source);
        cairo_paint_with_alpha(cr, s.alpha);
        owned.reset(cairo_pop_group(cr));
        source = owned.get();
        cairo_append_path(cr, path);
        cairo_path_destroy(path);
    } else {
        // For the other modes a source at alpha a equals the full source at coverage a.
        coverAlpha = s.alpha;
    }

    // Filling and stroking consume the current path, while painting leaves it; the routes below
    // that may paint clear the path themselves.
    auto doCover = [&]() {
        switch (cover) {
            case Cover::Fill:
                cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
                cairo_fill(cr);
                break;
            case Cover::FillEvenOdd:
                cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
                cairo_fill(cr);
                break;
            case Cover::Stroke: cairo_stroke(cr); break;
            case Cover::Paint: cairo_paint(cr); break;
        }
    };

    // The direct route: neither a soft clip nor a leftover alpha has to be applied, so one Cairo
    // call is enough.
    if (!s.mask && coverAlpha >= 1) {
        cairo_set_operator(cr, op);
        cairo_set_source(cr, source);
        doCover();
    } else if (!s.mask && cover != Cover::Stroke) {
        // Coverage alpha without a soft clip: the shape as a clip, painted at that alpha.
        cairo_save(cr);
        // Paint already covers the whole clip and needs no shape. Cairo has no way to clip to a
        // stroke, so a translucent stroke of a pattern takes the group route below instead.
        if (cover != Cover::Paint) {
            cairo_set_fill_rule(cr, cover == Cover::FillEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                                : CAIRO_FILL_RULE_WINDING);
            cairo_clip(cr);
        }
        cairo_set_operator(cr, op);
        cairo_set_source(cr, source);
        cairo_paint_with_alpha(cr, coverAlpha);
        cairo_restore(cr);
        cairo_new_path(cr);
    } else {
        // Coverage first (shape x alpha x soft clip) as an alpha-only group, then the source
        // through it: Cairo computes dest = (source OP dest) lerp coverage, dest.
        // The group covers only the device pixels the shape can touch, not the whole clip.
        double x0, y0, x1, y1;
        // The extents are in user space and have to be measured before the path is taken away;
        // clipToDeviceBounds turns them into device pixels.
        if (cover == Cover::Paint) cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
        else if (cover == Cover::Stroke) cairo_stroke_extents(cr, &x0, &y0, &x1, &y1);
        else cairo_path_extents(cr, &x0, &y0, &x1, &y1);
        // The path is set aside because clipToDeviceBounds builds and consumes a path of its own.
        // It is appended again inside the group under the same transform.
        cairo_path_t* path = cairo_copy_path(cr);
        cairo_new_path(cr);
        cairo_save(cr);
        clipToDeviceBounds(cr, x0, y0, x1, y1);
        cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_set_source_rgba(cr, 0, 0, 0, coverAlpha);
        cairo_append_path(cr, path);
        cairo_path_destroy(path);
        doCover();
        if (s.mask) {
            cairo_save(cr);
            cairo_identity_matrix(cr);  // the mask is in device pixels
            // DEST_IN multiplies what the group holds by the mask's alpha: a coverage of 0.5 under
            // a mask value of 0.5 leaves 0.25.
            cairo_set_operator(cr, CAIRO_OPERATOR_DEST_IN);
            cairo_set_source_surface(cr, s.mask.get(), 0, 0);
            cairo_paint(cr);
            cairo_restore(cr);
        }
        PatternPtr coverage(cairo_pop_group(cr));
        // Popping the group brings back the settings from before the push, so operator and source
        // are set only now. With Normal and a coverage of 0.25, a pixel moves a quarter of the way
        // from its old value to the blended one.
        cairo_set_operator(cr, op);
        cairo_set_source(cr, source);
        cairo_mask(cr, coverage.get());
        cairo_new_path(cr);
        cairo_restore(cr);
    }
    // Drop the source so Cairo holds no reference to an image's pixels after the call.
    cairo_set_source_rgb(cr, 0, 0, 0);
    // The operator has to be OVER between calls: the group made for a translucent Copy paints with
    // whatever operator is in force, and so does code that draws through cairoContext().
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Creation and pixels

BitmapContext::BitmapContext(int width, int height, std::unique_ptr<Impl> impl)
    : width_(width), height_(height), impl_(std::move(impl)) {}

BitmapContext::~BitmapContext() {
    // The pixman image, the context and the surface all point into the pixel memory, so they are
    // released here, before Impl goes and frees it.
    if (!impl_) return;
    impl_->pixmanTarget.reset();
    impl_->cr.reset();
    impl_->surface.reset();
}

std::unique_ptr<BitmapContext> BitmapContext::create(double width, double height) {
    return createSized(width, height, true);
}

std::unique_ptr<BitmapContext> BitmapContext::createSized(double width, double height, bool zeroed) {
    // The checks run on doubles, before the casts, because converting NaN or an oversized double
    // to int is undefined. Fractions are cut off: 100.9 gives 100 pixels, and 0.9 gives 0 and is
    // refused.
    if (!finite(width) || !finite(height)) return nullptr;
    const double tw = std::trunc(width), th = std::trunc(height);
    if (tw < 1 || th < 1 || tw > kMaxSide || th > kMaxSide) return nullptr;
    const int w = int(tw), h = int(th);
    // The product is formed in 64 bits, since two sides that pass the check above can still
    // overflow an int.
    if (std::int64_t(w) * h * kBytesPerPixel > kMaxBytes) return nullptr;

    auto im = std::make_unique<Impl>();
    im->width = w;
    im->height = h;
    const std::size_t words = std::size_t(w) * std::size_t(h);
    // The parentheses zero the array, which is fully transparent. Without them the memory is
    // uninitialised, so a caller passing false must overwrite every pixel before anything reads
    // it.
    im->pixels.reset(zeroed ? new PixelWord[words]() : new PixelWord[words]);
    im->surface.reset(cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(im->pixels.get()), CAIRO_FORMAT_ARGB32, w, h,
        w * kBytesPerPixel));
    if (cairo_surface_status(im->surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    im->cr.reset(cairo_create(im->surface.get()));
    if (cairo_status(im->cr.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    // This bottom entry stays for the life of the context; restoreGState refuses to pop it, so
    // state() has an entry to return.
    im->states.emplace_back();
    im->state().clipBox = {0, 0, w, h};
    // Cairo's own default width is 2.
    cairo_set_line_width(im->cr.get(), 1);
    cairo_set_line_cap(im->cr.get(), CAIRO_LINE_CAP_BUTT);
    im->applyMatrix();
    return std::unique_ptr<BitmapContext>(new BitmapContext(w, h, std::move(im)));
}

std::unique_ptr<BitmapContext> BitmapContext::createFromImage(const Image& image) {
    auto ctx = createSized(image.width(), image.height(), false);  // replaced below
    // The context was created with the image's own size, so the size check in replacePixels passes
    // and the uninitialised memory is filled completely.
    if (ctx) ctx->replacePixels(image);
    return ctx;
}

// Only pixels are carried over. The copy starts with a fresh graphics state: no transform, clip,
// saved states or colours come from this context.
std::unique_ptr<BitmapContext> BitmapContext::copy() const {
    auto ctx = createSized(width_, height_, false);  // every pixel is overwritten below
    if (!ctx) return nullptr;
    impl_->syncForRead();
    std::memcpy(ctx->impl_->pixels.get(), impl_->pixels.get(),
                std::size_t(width_) * std::size_t(height_) * sizeof(PixelWord));
    // The memcpy bypassed the new context's Cairo surface, so its first Cairo draw has to mark the
    // surface dirty.
    ctx->impl_->externalWrites = true;
    return ctx;
}

PixelWord BitmapContext::pixel(int x, int y) const {
    // Rows count from the top, unlike y in user space. A position outside the context reads as 0,
    // the same as a transparent pixel.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    impl_->syncForRead();
    return impl_->pixels[std::size_t(y) * width_ + x];
}

void BitmapContext::setPixel(int x, int y, PixelWord p) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    impl_->willWriteDirectly();
    impl_->pixels[std::size_t(y) * width_ + x] = p;
}

PixelWord* BitmapContext::row(int y) {
    // The write is flagged when the pointer is handed out, not when it is used. After any Cairo
    // drawing, ask for the row again before writing. y is not checked and must lie in 0 to height
    // - 1.
    impl_->willWriteDirectly();
    return impl_->pixels.get() + std::size_t(y) * width_;
}

const PixelWord* BitmapContext::row(int y) const {
    impl_->syncForRead();
    return impl_->pixels.get() + std::size_t(y) * width_;
}

bool BitmapContext::replacePixels(const Image& image) {
    if (image.width() != width_ || image.height() != height_) return false;
    impl_->willWriteDirectly();
    // Rows are copied one at a time because the image's rows may lie further apart in memory than
    // this context's, which are packed.
    for (int y = 0; y < height_; ++y)
        std::memcpy(impl_->pixels.get() + std::size_t(y) * width_, image.row(y),
                    std::size_t(width_) * sizeof(PixelWord));
    return true;
}

void BitmapContext::clearAll() {
    impl_->willWriteDirectly();
    std::memset(impl_->pixels.get(), 0, std::size_t(width_) * std::size_t(height_) * sizeof(PixelWord));
}

// True when writing pixels directly would give the same coverage as drawing: no transform, clip,
// soft clip, alpha or open layer has a say. The blend mode is not looked at, so the caller has to
// consider it separately.
bool BitmapContext::drawsStraightToPixels() const {
    const GState& s = impl_->state();
    const AffineTransform& t = s.ctm;
    const bool identity = t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && t.tx == 0 && t.ty == 0;
    const bool wholeBox = s.clipIsBox && s.clipBox.x0 == 0 && s.clipBox.y0 == 0 && s.clipBox.x1 == width_ &&
                          s.clipBox.y1 == height_;
    return identity && !s.singular && wholeBox && !s.mask && s.alpha >= 1 && !impl_->inLayer();
}

bool BitmapContext::isTransparent() const {
    impl_->syncForRead();
    const PixelWord* p = impl_->pixels.get();
    const std::size_t words = std::size_t(width_) * std::size_t(height_);
    PixelWord any = 0;
    // Word-wise OR in blocks: no early exit inside a block keeps the loop vectorisable.
    for (std::size_t i = 0; i < words;) {
        const std::size_t end = std::min(words, i + 4096);
        // Any set bit counts, in the colour channels as well as in alpha.
        for (; i < end; ++i) any |= p[i];
        if (any) return false;
    }
    return true;
}

ImageRef BitmapContext::makeImage() const {
    Impl& im = *impl_;
    const std::size_t words = std::size_t(width_) * std::size_t(height_);
    // While the snapshot is still fresh, repeated calls hand out images over the same store
    // without copying. Once it is stale, its memory is overwritten only if this context is the
    // sole holder; otherwise an image given out earlier would change its contents.
    if (!(im.snapshotFresh && im.snapshot)) {
        im.syncForRead();
        // Reuse the last snapshot's memory when no image holds it any more.
        if (!im.snapshot || im.snapshot.use_count() > 1)
            im.snapshot = std::make_shared<PixelStore>(words);
        std::memcpy(im.snapshot->words.get(), im.pixels.get(), words * sizeof(PixelWord));
        im.snapshotFresh = true;
    }
    return Image::fromStore(im.snapshot, 0, width_, height_, width_);
}

ImageRef BitmapContext::makeImage(Rect fromTopLeft) const {
    // The rect is cut to the context: in a context 100 x 100, (-5, 10, 20, 20) becomes (0, 10, 15,
    // 20). Nothing left over gives null.
    const Rect r = rectIntersection(rectIntegral(fromTopLeft), makeRect(0, 0, width_, height_));
    if (rectIsEmpty(r)) return nullptr;
    // A current full snapshot is cropped; otherwise only the wanted rows are copied, which spares
    // a copy of the whole context for a small rect.
    if (impl_->snapshotFresh && impl_->snapshot) return makeImage()->cropped(r);
    const int x = int(r.origin.x), y = int(r.origin.y);
    const int w = int(r.size.width), h = int(r.size.height);
    impl_->syncForRead();
    auto store = std::make_shared<PixelStore>(std::size_t(w) * std::size_t(h));
    for (int j = 0; j < h; ++j)
        std::memcpy(store->words.get() + std::size_t(j) * w,
                    impl_->pixels.get() + std::size_t(y + j) * width_ + x, std::size_t(w) * sizeof(PixelWord));
    return Image::fromStore(std::move(store), 0, w, h, w);
}

// ---------------------------------------------------------------------------------------------
// Graphics state

void BitmapContext::saveGState() {
    // Line width, cap, dash, antialiasing and the hard clip live only in Cairo; colours, alpha,
    // blend mode and soft clip live only in GState. Both stacks therefore have to be pushed
    // together.
    cairo_save(impl_->cr.get());
    impl_->states.push_back(impl_->state());
}

void BitmapContext::restoreGState() {
    // Inside a layer the floor is the stack height at its start, so drawing code in the layer
    // cannot pop states that belong to the surrounding drawing.
    const std::size_t floor = impl_->inLayer() ? impl_->layerBase.back() : 1;
    if (impl_->states.size() <= floor) {
        logLine("graphics: restoreGState without a matching save; ignored");
        return;
    }
    cairo_restore(impl_->cr.get());
    impl_->states.pop_back();
}

void BitmapContext::translate(double tx, double ty) {
    impl_->state().ctm = impl_->state().ctm.translated(tx, ty);
    impl_->applyMatrix();
}

void BitmapContext::scale(double sx, double sy) {
    impl_->state().ctm = impl_->state().ctm.scaled(sx, sy);
    impl_->applyMatrix();
}

void BitmapContext::rotate(double radians) {
    impl_->state().ctm = impl_->state().ctm.rotated(radians);
    impl_->applyMatrix();
}

void BitmapContext::concat(const AffineTransform& t) {
    // t goes in front of the existing transform, so it acts on coordinates first, in the same
    // order as translate, scale and rotate.
    impl_->state().ctm = t.concat(impl_->state().ctm);
    impl_->applyMatrix();
}

void BitmapContext::flip() {
    // Turns y into height - y. On an untransformed context 100 high, y = 10 becomes -10, then 90,
    // which is device row 10, so user space now counts down from the top.
    translate(0, height_);
    scale(1, -1);
}

AffineTransform BitmapContext::currentTransform() const { return impl_->state().ctm; }

AffineTransform BitmapContext::deviceTransform() const {
    // The same mapping as Impl::deviceMatrix, but computed even for a singular transform.
    return impl_->state().ctm.concat(AffineTransform{1, 0, 0, -1, 0, double(height_)});
}

void BitmapContext::setAlpha(double alpha) { impl_->state().alpha = clamp01(alpha); }
double BitmapContext::alpha() const { return impl_->state().alpha; }

void BitmapContext::setBlendMode(BlendMode mode) {
    // Resolved when the mode is set, so the log gets one line for the bad setting rather than one
    // for each draw.
    if (!knownMode(mode)) {
        logLine("graphics: unknown blend mode %d drawn as Normal", int(mode));
        mode = BlendMode::Normal;
    }
    impl_->state().mode = mode;
}
BlendMode BitmapContext::blendMode() const { return impl_->state().mode; }

void BitmapContext::setFillColor(const Color& c) {
    setFillColor(c.red(), c.green(), c.blue(), c.alpha());
}
void BitmapContext::setFillColor(double r, double g, double b, double a) {
    double* f = impl_->state().fill;
    f[0] = clamp01(r); f[1] = clamp01(g); f[2] = clamp01(b); f[3] = clamp01(a);
}
void BitmapContext::setStrokeColor(const Color& c) {
    setStrokeColor(c.red(), c.green(), c.blue(), c.alpha());
}
void BitmapContext::setStrokeColor(double r, double g, double b, double a) {
    double* f = impl_->state().stroke;
    f[0] = clamp01(r); f[1] = clamp01(g); f[2] = clamp01(b); f[3] = clamp01(a);
}

void BitmapContext::setLineWidth(double w) {
    // A width of 0 makes Cairo stroke nothing, so negative and non-finite widths draw no line.
    cairo_set_line_width(impl_->cr.get(), finite(w) && w > 0 ? w : 0);
}

void BitmapContext::setLineCap(LineCap cap) {
    cairo_line_cap_t c = CAIRO_LINE_CAP_BUTT;
    if (cap == LineCap::Round) c = CAIRO_LINE_CAP_ROUND;
    if (cap == LineCap::Square) c = CAIRO_LINE_CAP_SQUARE;
    cairo_set_line_cap(impl_->cr.get(), c);
}

void BitmapContext::setLineDash(double phase, const std::vector<double>& lengths) {
    // Cairo puts the whole context in an error state for negative or all-zero dashes; refuse
    // those here (solid line) so one bad setting cannot stop all later drawing.
    bool anyPositive = false;
    for (double l : lengths) {
        if (!finite(l) || l < 0) {
            logLine("graphics: dash with a negative or non-finite length refused; line stays solid");
            cairo_set_dash(impl_->cr.get(), nullptr, 0, 0);
            return;
        }
        anyPositive = anyPositive || l > 0;
    }
    // An empty list ends here too and gives a solid line, as do all-zero lengths or a non-finite
    // phase.
    if (!anyPositive || !finite(phase)) {
        cairo_set_dash(impl_->cr.get(), nullptr, 0, 0);
        return;
    }
    cairo_set_dash(impl_->cr.get(), lengths.data(), int(lengths.size()), phase);
}

void BitmapContext::setShouldAntialias(bool on) {
    cairo_set_antialias(impl_->cr.get(), on ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

void BitmapContext::setInterpolationQuality(InterpolationQuality q) {
    impl_->state().interpolation = q;
}
InterpolationQuality BitmapContext::interpolationQuality() const {
    return impl_->state().interpolation;
}

// ---------------------------------------------------------------------------------------------
// Paths

void BitmapContext::beginPath() { cairo_new_path(impl_->cr.get()); }

void BitmapContext::moveTo(double x, double y) {
    // Cairo transforms a point when it is added, so changing the transform later does not move the
    // path built so far. A point added under a singular transform would go through a stale matrix
    // and is dropped.
    if (impl_->state().singular || !finite(x) || !finite(y)) return;
    cairo_move_to(impl_->cr.get(), x, y);
}

void BitmapContext::addLineTo(double x, double y) {
    if (impl_->state().singular || !finite(x) || !finite(y)) return;
    cairo_t* cr = impl_->cr.get();
    // Without a current point the line only sets its start: the first call acts as a moveTo.
    if (!cairo_has_current_point(cr)) cairo_move_to(cr, x, y);
    else cairo_line_to(cr, x, y);
}

void BitmapContext::addCurveTo(double c1x, double c1y, double c2x, double c2y, double x, double y) {
    if (impl_->state().singular) return;
    for (double v : {c1x, c1y, c2x, c2y, x, y})
        if (!finite(v)) return;
    cairo_t* cr = impl_->cr.get();
    // With nothing to start from, the curve begins at its first control point.
    if (!cairo_has_current_point(cr)) cairo_move_to(cr, c1x, c1y);
    cairo_curve_to(cr, c1x, c1y, c2x, c2y, x, y);
}

void BitmapContext::closePath() { cairo_close_path(impl_->cr.get()); }

void BitmapContext::addRect(Rect r) {
    if (impl_->state().singular || r.isNull() || !finiteRect(r)) return;
    cairo_rectangle(impl_->cr.get(), r.origin.x, r.origin.y, r.size.width, r.size.height);
}

void BitmapContext::addEllipseInRect(Rect r) {
    if (impl_->state().singular || r.isNull() || !finiteRect(r)) return;
    Path p;
    p.addEllipseInRect(r);
    addPath(p);
}

void BitmapContext::addPath(const Path& path) {
    if (impl_->state().singular) return;
    cairo_t* cr = impl_->cr.get();
    for (const Path::Element& e : path.elements()) {
        switch (e.op) {
            // Move and Line use only p[0]; Curve has its two control points in p[0] and p[1] and
            // its end in p[2].
            case Path::Op::Move: cairo_move_to(cr, e.p[0].x, e.p[0].y); break;
            case Path::Op::Line: cairo_line_to(cr, e.p[0].x, e.p[0].y); break;
            case Path::Op::Curve:
                cairo_curve_to(cr, e.p[0].x, e.p[0].y, e.p[1].x, e.p[1].y, e.p[2].x, e.p[2].y);
                break;
            case Path::Op::Close: cairo_close_path(cr); break;
        }
    }
}

void BitmapContext::fillPath(bool evenOdd) {
    if (impl_->state().singular) {
        // Drawing consumes the path, and that holds when nothing can be drawn; otherwise the old
        // path would turn up in the next shape after a restore.
        beginPath();
        return;
    }
    render(*impl_, nullptr, impl_->state().fill, evenOdd ? Cover::FillEvenOdd : Cover::Fill,
           operatorFor(impl_->state().mode));
}

void BitmapContext::strokePath() {
    if (impl_->state().singular) {
        beginPath();
        return;
    }
    render(*impl_, nullptr, impl_->state().stroke, Cover::Stroke, operatorFor(impl_->state().mode));
}

// ---------------------------------------------------------------------------------------------
// Shapes

void BitmapContext::clearRect(Rect r) {
    // The caller's path is given up even when the rect is refused. The clear still goes through
    // render(), so the clip and the soft clip limit it.
    beginPath();
    if (impl_->state().singular || r.isNull() || !finiteRect(r)) return;
    addRect(r);
    const double none[4] = {0, 0, 0, 0};
    const double savedAlpha = impl_->state().alpha;
    impl_->state().alpha = 1;  // clearing ignores the global alpha
    render(*impl_, nullptr, none, Cover::Fill, CAIRO_OPERATOR_CLEAR);
    impl_->state().alpha = savedAlpha;
}

void BitmapContext::fillRect(Rect r) {
    // Replaces the caller's path, unlike drawImage. A null or non-finite rect adds nothing, so the
    // fill then runs on an empty path and draws nothing.
    beginPath();
    addRect(r);
    fillPath();
}

void BitmapContext::strokeRect(Rect r) {
    beginPath();
    addRect(r);
    strokePath();
}

void BitmapContext::fillEllipseInRect(Rect r) {
    beginPath();
    addEllipseInRect(r);
    fillPath();
}

void BitmapContext::strokeEllipseInRect(Rect r) {
    beginPath();
    addEllipseInRect(r);
    strokePath();
}

void BitmapContext::strokeLine(Point from, Point to) {
    beginPath();
    // If the start is not finite it is skipped, addLineTo then only sets a start point, and the
    // stroke draws nothing.
    moveTo(from.x, from.y);
    addLineTo(to.x, to.y);
    strokePath();
}

void BitmapContext::drawImage(Rect r, const Image& image) {
    if (impl_->state().singular || r.isNull() || !finiteRect(r) || rectIsEmpty(r)) return;
    cairo_t* cr = impl_->cr.get();
    // Declared before the surface and pattern, so it is destroyed last and puts the caller's path
    // back once the drawing is done.
    PathKeeper keep(cr);
    SurfacePtr surface = surfaceForImage(image);
    PatternPtr pattern = imagePattern(image, r, surface.get(), impl_->state().interpolation,
                                      CAIRO_EXTEND_PAD);
    // imagePattern standardizes its own copy of r, so the same is done here to make the filled
    // shape match the placed image.
    r = rectStandardized(r);
    cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    render(*impl_, pattern.get(), nullptr, Cover::Fill, operatorFor(impl_->state().mode));
}

// ---------------------------------------------------------------------------------------------
// Clipping

void BitmapContext::clipToRect(Rect r) {
    GState& s = impl_->state();
    if (s.singular) return;
    cairo_t* cr = impl_->cr.get();
    PathKeeper keep(cr);
    // Ignoring a bad rect would leave more drawable than was asked for, so it becomes an empty
    // clip.
    if (r.isNull() || !finiteRect(r)) r = makeRect(0, 0, 0, 0);  // clips everything away
    r = rectStandardized(r);
    cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    cairo_clip(cr);
    // clipBox mirrors Cairo's clip in whole device pixels. In a context 100 high, an untransformed
    // clip to (10, 20, 30, 40) gives x 10 to 40 and y 40 to 80. An edge at 10.5, or any rotation
    // including a quarter turn, gives up the box, and only restoring an earlier state brings it
    // back.
    if (s.clipIsBox) {
        const AffineTransform d = deviceTransform();
        const Rect dr = rectApplyAffineTransform(r, d);
        const bool axisAligned = d.b == 0 && d.c == 0;
        const double x0 = dr.origin.x, y0 = dr.origin.y;
        const double x1 = x0 + dr.size.width, y1 = y0 + dr.size.height;
        const bool whole = x0 == std::floor(x0) && y0 == std::floor(y0) && x1 == std::floor(x1) &&
                           y1 == std::floor(y1);
        if (axisAligned && whole) {
            auto clampi = [](double v, int lo, int hi) { return int(std::clamp(v, double(lo), double(hi))); };
            // Clips only ever shrink the box. Disjoint ones leave it inverted, such as x0 = 20
            // with x1 = 10, so x0 >= x1 has to be read as empty. Clamping before the cast keeps
            // huge coordinates within int.
            s.clipBox.x0 = std::max(s.clipBox.x0, clampi(x0, 0, width_));
            s.clipBox.y0 = std::max(s.clipBox.y0, clampi(y0, 0, height_));
            s.clipBox.x1 = std::min(s.clipBox.x1, clampi(x1, 0, width_));
            s.clipBox.y1 = std::min(s.clipBox.y1, clampi(y1, 0, height_));
        } else {
            s.clipIsBox = false;
        }
    }
}

void BitmapContext::clipToPath(bool evenOdd) {
    cairo_t* cr = impl_->cr.get();
    if (impl_->state().singular) {
        cairo_new_path(cr);
        return;
    }
    cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    // Clipping consumes the path, as a fill does; the singular case above drops it as well.
    cairo_clip(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    // The path is not examined, so even a plain rectangle added through addRect gives up the box.
    impl_->state().clipIsBox = false;
}

void BitmapContext::clipToMask(Rect r, const Image& mask) {
    GState& s = impl_->state();
    if (s.singular) return;
    if (r.isNull() || !finiteRect(r) || rectIsEmpty(r)) {
        clipToRect(makeRect(0, 0, 0, 0));
        return;
    }
    // The new coverage: the mask's alpha placed like drawImage places an image, nothing outside
    // r, times any soft clip already in force.
    std::shared_ptr<cairo_surface_t> coverage(
        cairo_image_surface_create(CAIRO_FORMAT_A8, width_, height_), cairo_surface_destroy);
    CairoPtr mc(cairo_create(coverage.get()));
    // The mask is rendered with today's transform and stored in device pixels, so later transform
    // changes do not move it.
    const cairo_matrix_t m = impl_->deviceMatrix();
    cairo_set_matrix(mc.get(), &m);
    SurfacePtr src = surfaceForImage(mask);
    PatternPtr pattern = imagePattern(mask, r, src.get(), s.interpolation, CAIRO_EXTEND_PAD);
    const Rect sr = rectStandardized(r);
    cairo_rectangle(mc.get(), sr.origin.x, sr.origin.y, sr.size.width, sr.size.height);
    cairo_set_source(mc.get(), pattern.get());
    // The A8 target keeps only alpha, so the colours of the mask image play no part.
    cairo_fill(mc.get());
    // Two soft clips multiply: 0.5 under 0.5 leaves 0.25. The result goes into the new surface,
    // because the old one may be shared with saved states that need it unchanged.
    if (s.mask) {
        cairo_identity_matrix(mc.get());
        cairo_set_operator(mc.get(), CAIRO_OPERATOR_DEST_IN);
        cairo_set_source_surface(mc.get(), s.mask.get(), 0, 0);
        cairo_paint(mc.get());
    }
    mc.reset();
    cairo_surface_flush(coverage.get());
    clipToRect(r);  // nothing outside r either way; this also bounds the clip's extents
    GState& now = impl_->state();
    now.mask = std::move(coverage);
    now.clipIsBox = false;
}

Rect BitmapContext::clipBoundingBox() const {
    // The answer is in user space, which a singular transform cannot be mapped back to, so the
    // null rect is returned.
    if (impl_->state().singular) return Rect::null();
    double x0, y0, x1, y1;
    cairo_clip_extents(impl_->cr.get(), &x0, &y0, &x1, &y1);
    return rectStandardized(makeRect(x0, y0, x1 - x0, y1 - y0));
}

// ---------------------------------------------------------------------------------------------
// Transparency layers

void BitmapContext::beginTransparencyLayer() {
    // Two states are pushed, the outer one for compositing and the inner one for drawing. Starting
    // from a stack of 1, saving makes 2, the inner state makes 3, and 3 is recorded as the layer's
    // base.
    saveGState();
    cairo_push_group(impl_->cr.get());
    GState inner = impl_->state();
    // The outer alpha and mode wait for the finished layer. At alpha 0.5, two overlapping opaque
    // shapes then fade as one picture, without showing a darker overlap.
    inner.alpha = 1;
    inner.mode = BlendMode::Normal;
    inner.mask.reset();  // the soft clip applies once, when the layer is composited
    inner.clipIsBox = false;  // the layer is a separate surface: no pixman shortcuts into it
    impl_->states.push_back(std::move(inner));
    impl_->layerBase.push_back(impl_->states.size());
}

void BitmapContext::endTransparencyLayer() {
    Impl& im = *impl_;
    if (!im.inLayer()) {
        logLine("graphics: endTransparencyLayer without a begin; ignored");
        return;
    }
    const std::size_t base = im.layerBase.back();
    if (im.states.size() > base)
        logLine("graphics: %zu graphics state(s) left saved inside a transparency layer; restored",
                im.states.size() - base);
    // Cairo requires saves inside a group to be balanced before it is popped, so forgotten ones
    // are undone on both stacks.
    while (im.states.size() > base) {
        cairo_restore(im.cr.get());
        im.states.pop_back();
    }
    // Removed before the layer is drawn, so inLayer() again describes the surroundings of this
    // layer; layers may be nested.
    im.layerBase.pop_back();
    PatternPtr layer(cairo_pop_group(im.cr.get()));
    im.states.pop_back();  // back to the state saved at begin: outer alpha, mode and mask
    // Under a singular outer transform the finished layer is discarded, but the states are still
    // unwound below.
    if (!im.state().singular)
        render(im, layer.get(), nullptr, Cover::Paint, operatorFor(im.state().mode));
    cairo_restore(im.cr.get());
    im.states.pop_back();
}

cairo_t* BitmapContext::cairoContext() {
    // Pending drawing is noted at this call only, so fetch the context again after reading or
    // writing pixels. The state's alpha, blend mode, colours and soft clip are not set on it; they
    // take effect only through render().
    impl_->willDrawWithCairo();
    return impl_->cr.get();
}

}  // namespace qvx
