/*
 * Builds a layer from a colour, an image, an existing bitmap or an archive, and writes it back as
 * an index, a name and a PNG. The factories that allocate a bitmap throw on an empty name or a
 * failed allocation, while reading an archive reports failure through the decoder and returns
 * null. A layer fresh from here has no drawing, manager or position; the layer manager fills those
 * in. Resizing replaces the bitmap and keeps the name and index.
 */
#include "engine/model/Layer.h"

#include "engine/services/GeometryHelpers.h"
#include "engine/services/UtilClass.h"
#include "platform/foundation/ArchiveDecoder.h"
#include "platform/foundation/ArchiveEncoder.h"
#include "platform/foundation/ArchiveObjects.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NamedException.h"
#include "platform/graphics/Png.h"

#include <algorithm>

namespace qvx {

std::shared_ptr<Layer> Layer::initWithColor(const Color& color, double alpha, Rect rect, const std::string& name,
                                            std::shared_ptr<SpatialHash> hash) {
    // Checked before the bitmap is allocated; a nameless layer could not be archived later, since
    // encodeWithCoder throws on it.
    if (name.empty()) throw NamedException("emptyname", "layer init without name");
    auto ctx = createBitmapContext(rect.size.width, rect.size.height);
    if (!ctx) throw NamedException("Layer.InitWithColor could not create a context", "no bitmap of the rect's size");
    ctx->setAlpha(alpha);
    UtilClass::fillContext(ctx.get(), color, rect);
    auto layer = std::make_shared<Layer>();
    layer->context_ = std::move(ctx);
    layer->name = name;
    layer->sketch_hash = std::move(hash);
    // The index is shared, so its other holders see the new name too. A layer named "A" names it
    // "A.LAYER_HASH2".
    if (layer->sketch_hash) layer->sketch_hash->setName(name + "." + kHashNameSuffix);
    return layer;
}

std::shared_ptr<Layer> Layer::initWith(const ImageRef& image, std::shared_ptr<SpatialHash> hash, Rect rect,
                                       const std::string& name) {
    if (name.empty()) throw NamedException("emptyname", "layer init without name");
    auto ctx = createBitmapContext(rect.size.width, rect.size.height);
    if (!ctx) throw NamedException("Layer init failed", "no bitmap of the rect's size");
    // A null image is allowed and leaves the new bitmap without a drawing in it; the layer manager
    // relies on this when there is no background.
    if (image) {
        ctx->saveGState();
        ctx->setBlendMode(BlendMode::Normal);
        ctx->drawImage(rect, *image);
        ctx->restoreGState();
    }
    auto layer = std::make_shared<Layer>();
    layer->context_ = std::move(ctx);
    layer->name = name;
    layer->sketch_hash = std::move(hash);
    return layer;
}

std::shared_ptr<Layer> Layer::initWithContext(std::unique_ptr<BitmapContext> context, std::string name) {
    auto layer = std::make_shared<Layer>();
    layer->context_ = std::move(context);
    layer->name = std::move(name);
    return layer;
}

Size Layer::layerSize() const { return getContextSize(context_.get()); }

ClassList Layer::archiveClasses() {
    ClassList classes = SpatialHash::archiveClasses();
    classes.push_back(kClassName);
    classes.push_back(kArchiveImageClass);
    classes.push_back(kArchiveMutableDataClass);
    return classes;
}

void Layer::encodeWithCoder(ArchiveEncoder& coder) {
    coder.encodeObject(kHashKey, sketch_hash);
    if (name.empty())
        throw NamedException("NULL Layer Name", "encode with coder called with inproperly initialized layer");
    coder.encodeString(kNameKey, name);
    ImageRef image = context_ ? context_->makeImage() : nullptr;
    // A layer without a bitmap, a failed image and a failed PNG all reach the failure below, and
    // no image is written.
    std::optional<Data> png = image ? encodePng(*image, /*fast=*/true) : std::nullopt;
    if (!png) {
        coder.fail("layer " + name + ": its bitmap could not be encoded");
        return;
    }
    coder.encodeImagePng(kImageKey, *png);
}

std::shared_ptr<Layer> Layer::initWithCoder(ArchiveDecoder& coder) {
    auto layer = std::make_shared<Layer>();
    layer->name = coder.decodeString(kNameKey).value_or(kPlaceholderName);
    // An empty stored name gets the same placeholder as an absent one, because the next save would
    // throw on an empty name.
    if (layer->name.empty()) layer->name = kPlaceholderName;
    layer->sketch_hash = coder.decodeObjectOf<SpatialHash>(kHashKey, SpatialHash::archiveClasses());
    // A layer archived without an index gets an empty one, so callers that fetch the index of a
    // layer read from a file do not get null.
    if (!layer->sketch_hash) {
        layer->sketch_hash = std::make_shared<SpatialHash>();
        layer->sketch_hash->setName(kReadHashName);
    }
    const std::optional<Data> png = coder.decodeImagePng(kImageKey);
    if (!png) {
        logLine("THIS ISNt right");
        coder.fail("layer " + layer->name + " has no image");
        return nullptr;
    }
    std::string error;
    ImageRef image = decodePng(*png, &error);
    if (!image) {
        coder.fail("layer " + layer->name + ": its image cannot be read (" + error + ")");
        return nullptr;
    }
    // The PNG was made straight from the layer's bitmap, so it goes back in the same orientation,
    // without a flip.
    layer->context_ = createContextFromImage(image.get(), /*flip=*/false);
    if (!layer->context_) {
        coder.fail("layer " + layer->name + ": no bitmap for its image");
        return nullptr;
    }
    return layer;
}

void Layer::resizeImageForLayer(const Image& image, Size newSize) {
    // The new bitmap is built on the side and installed by the last line, so a failed allocation
    // leaves the layer as it was.
    auto ctx = createBitmapContext(newSize.width, newSize.height);
    if (!ctx) return;
    const Size old = context_ ? layerSize() : Size{double(image.width()), double(image.height())};
    if (newSize.width < old.width && newSize.height < old.height &&
        newSize.width <= old.height - newSize.height) {
        logLine("Height dif greater than width dif layersize {%g, %g} incoming size {%g, %g}", old.width,
                old.height, newSize.width, newSize.height);
    }
    const Size img{double(image.width()), double(image.height())};
    Rect target = makeRect(0, 0, newSize.width, newSize.height);
    if (!UtilClass::aspectMatch(img, newSize) && img.width > 0 && img.height > 0) {
        // The smaller ratio makes the whole image fit. An image of 200 x 100 going into 100 x 100
        // gives k = min(0.5, 1) = 0.5, a fitted size of 100 x 50 and an origin of (0, 25). The
        // size checks above keep zero out of these divisions.
        const double k = std::min(newSize.width / img.width, newSize.height / img.height);
        const Size fit{img.width * k, img.height * k};
        target = makeRect((newSize.width - fit.width) / 2, (newSize.height - fit.height) / 2, fit.width, fit.height);
    }
    ctx->saveGState();
    // The flip stays inside the saved state, so the bitmap installed below does not carry it into
    // later drawing.
    ctx->flip();
    ctx->drawImage(target, image);
    ctx->restoreGState();
    context_ = std::move(ctx);
}

}  // namespace qvx
