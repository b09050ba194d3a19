#include "platform/graphics/StampLayer.h"

#include "platform/graphics/BitmapContextImpl.h"
#include "platform/graphics/RectMath.h"

#include <algorithm>
#include <cmath>

namespace qvx {

struct StampLayer::Impl {
    std::unique_ptr<BitmapContext> ctx;
    ImageRef mark;                     // the prepared content
    PixmanPtr source;                  // reads mark's pixels in place
    std::uint64_t preparedAt = ~std::uint64_t(0);
};

StampLayer::StampLayer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
StampLayer::~StampLayer() = default;

std::unique_ptr<StampLayer> StampLayer::create(double width, double height) {
    auto ctx = BitmapContext::create(width, height);
    if (!ctx) return nullptr;
    auto im = std::make_unique<Impl>();
    im->ctx = std::move(ctx);
    return std::unique_ptr<StampLayer>(new StampLayer(std::move(im)));
}

std::unique_ptr<StampLayer> StampLayer::fromImage(const Image& image) {
    auto layer = create(image.width(), image.height());
    if (layer) layer->context().replacePixels(image);
    return layer;
}

int StampLayer::width() const { return impl_->ctx->width(); }
int StampLayer::height() const { return impl_->ctx->height(); }
BitmapContext& StampLayer::context() { return *impl_->ctx; }

void StampLayer::prepare() {
    Impl& im = *impl_;
    const std::uint64_t now = im.ctx->impl().changeCount;
    if (im.mark && im.preparedAt == now) return;
    im.mark = im.ctx->makeImage();
    // pixman only reads a source image, so its const pixels can be handed over.
    im.source.reset(pixman_image_create_bits(
        PIXMAN_a8r8g8b8, im.mark->width(), im.mark->height(),
        reinterpret_cast<uint32_t*>(const_cast<PixelWord*>(im.mark->row(0))),
        int(im.mark->bytesPerRow())));
    im.preparedAt = now;
}

namespace {

pixman_op_t pixmanOp(BlendMode mode) {
    switch (mode) {
        case BlendMode::Normal: return PIXMAN_OP_OVER;
        case BlendMode::Darken: return PIXMAN_OP_DARKEN;
        case BlendMode::Luminosity: return PIXMAN_OP_HSL_LUMINOSITY;
        case BlendMode::Copy: return PIXMAN_OP_SRC;
        case BlendMode::DestinationOver: return PIXMAN_OP_OVER_REVERSE;
        case BlendMode::DestinationOut: return PIXMAN_OP_OUT_REVERSE;
    }
    return PIXMAN_OP_OVER;
}

bool whole(double v) { return v == std::floor(v); }

}  // namespace

void StampLayer::drawInRect(BitmapContext& into, Rect r) {
    prepare();
    Impl& im = *impl_;
    BitmapContext::Impl& dst = into.impl();
    const GState& s = dst.state();
    if (s.singular || r.isNull() || rectIsEmpty(r) || !std::isfinite(r.origin.x) ||
        !std::isfinite(r.origin.y) || !std::isfinite(r.size.width) || !std::isfinite(r.size.height))
        return;
    r = rectStandardized(r);

    const AffineTransform d = into.deviceTransform();
    // Device x of the rect's left and right edges, and device y of its top (max y, where the
    // mark's first row goes) and bottom.
    const double left = d.a * r.origin.x + d.tx;
    const double right = d.a * (r.origin.x + r.size.width) + d.tx;
    const double top = d.d * (r.origin.y + r.size.height) + d.ty;
    const double bottom = d.d * r.origin.y + d.ty;
    const double x0 = std::min(left, right), x1 = std::max(left, right);
    const double y0 = std::min(top, bottom), y1 = std::max(top, bottom);

    // pixman replaces the whole box under Copy, so Copy needs a box on whole pixels to match
    // what Cairo would change; the other modes leave a transparent margin alone.
    const bool wholeBox = whole(x0) && whole(x1) && whole(y0) && whole(y1);
    const bool fast = d.b == 0 && d.c == 0 && !s.mask && s.clipIsBox && !dst.inLayer() &&
                      (s.mode != BlendMode::Copy || wholeBox);
    if (!fast) {
        into.drawImage(r, *im.mark);
        return;
    }

    DeviceBox box{int(std::floor(x0)), int(std::floor(y0)), int(std::ceil(x1)), int(std::ceil(y1))};
    box.x0 = std::max(box.x0, s.clipBox.x0);
    box.y0 = std::max(box.y0, s.clipBox.y0);
    box.x1 = std::min(box.x1, s.clipBox.x1);
    box.y1 = std::min(box.y1, s.clipBox.y1);
    if (box.empty()) return;

    // Destination pixel -> mark pixel: u = (X - left) * W / (right - left), and the same for
    // v from the top edge. pixman samples at pixel centres.
    const double su = im.mark->width() / (right - left);
    const double sv = im.mark->height() / (bottom - top);
    const bool unitScale = std::abs(su) == 1 && std::abs(sv) == 1 && whole(left) && whole(top);
    pixman_transform_t t;
    pixman_transform_init_identity(&t);
    t.matrix[0][0] = pixman_double_to_fixed(su);
    t.matrix[0][2] = pixman_double_to_fixed(-left * su);
    t.matrix[1][1] = pixman_double_to_fixed(sv);
    t.matrix[1][2] = pixman_double_to_fixed(-top * sv);
    pixman_image_set_transform(im.source.get(), &t);
    pixman_image_set_filter(im.source.get(),
                            unitScale || s.interpolation == InterpolationQuality::None
                                ? PIXMAN_FILTER_NEAREST
                                : PIXMAN_FILTER_BILINEAR,
                            nullptr, 0);
    // On a whole-pixel box, edge pixels repeat outward as Cairo's image drawing does, so the
    // result matches it exactly; a fractional box has no exact match, and sampling transparency
    // outside the mark gives its edge a soft partial coverage instead of a hard pixel step.
    pixman_image_set_repeat(im.source.get(), wholeBox ? PIXMAN_REPEAT_PAD : PIXMAN_REPEAT_NONE);

    PixmanPtr alphaMask;
    if (s.alpha < 1) {
        const pixman_color_t c{0, 0, 0, std::uint16_t(std::lround(s.alpha * 65535))};
        alphaMask.reset(pixman_image_create_solid_fill(&c));
    }
    dst.willWriteDirectly();
    pixman_image_composite32(pixmanOp(s.mode), im.source.get(), alphaMask.get(), dst.pixmanImage(),
                             box.x0, box.y0, 0, 0, box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
}

}  // namespace qvx
