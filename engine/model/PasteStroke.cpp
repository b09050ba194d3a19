/*
 * Turns the pasteboard's content into a stroke that can be undone. The constructor decodes the
 * PNG, turns it by 180 degrees when the copied drawing's header asks for it, and then decodes the
 * point list that may come with it. do_action works from those stored results and does not read
 * the pasteboard again: it opens the stroke, draws the fitted image and closes the stroke, which
 * gives the base class its snapshot. Header and points are optional, but without a readable image
 * nothing is kept.
 */
#include "engine/model/PasteStroke.h"

#include "engine/model/ContextManager.h"
#include "engine/model/Layer.h"
#include "engine/model/ModelArchive.h"
#include "engine/services/UtilClassBitmaps.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Pasteboard.h"
#include "platform/graphics/Png.h"

#include <algorithm>
#include <cmath>

namespace qvx {

namespace {

// Little-endian whatever the host: the loop starts at the highest byte and shifts, so the byte at
// `at` ends up lowest. There is no bounds check here; parse tests the size before calling.
std::uint64_t readU64(std::span<const std::uint8_t> b, std::size_t at) {
    std::uint64_t v = 0;
    for (int k = 7; k >= 0; --k) v = (v << 8) | b[at + std::size_t(k)];
    return v;
}

std::uint32_t readU32(std::span<const std::uint8_t> b, std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = (v << 8) | b[at + std::size_t(k)];
    return v;
}

// The image turned by 180 degrees about its centre: the pixel order reversed.
ImageRef turnedHalfway(const Image& image) {
    // In a row-by-row buffer, reversing the whole order mirrors both axes at once: in a 3 x 2
    // image index 0 (top left) trades places with index 5 (bottom right). Width and height stay
    // the same.
    std::vector<PixelWord> pixels = image.copyPixels();
    std::reverse(pixels.begin(), pixels.end());
    return Image::make(image.width(), image.height(), std::move(pixels));
}

// The image scaled to fit inside w x h with its proportions kept, centred on a transparent
// w x h image.
ImageRef fittedInto(const Image& image, int w, int h) {
    auto bitmap = BitmapContext::create(w, h);
    if (!bitmap) return nullptr;
    // The smaller ratio wins so that neither side overflows. A 200 x 100 image in a 100 x 100
    // target gives s = min(0.5, 1) = 0.5, a 100 x 50 picture and a top margin of 25.
    const double s = std::min(double(w) / image.width(), double(h) / image.height());
    const double fw = image.width() * s, fh = image.height() * s;
    bitmap->setInterpolationQuality(InterpolationQuality::High);
    bitmap->drawImage(makeRect((w - fw) / 2, (h - fh) / 2, fw, fh), image);
    return bitmap->makeImage();
}

}  // namespace

std::optional<PasteHeader> PasteHeader::parse(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kSize) {
        logLine("paste header refused: %zu bytes, %zu expected", bytes.size(), kSize);
        return std::nullopt;
    }
    // The reserved bytes 9 to 11 are not looked at, and data longer than kSize passes, so only the
    // two magic values decide.
    if (readU64(bytes, 0) != kMagicStart || readU32(bytes, 12) != kMagicEnd) {
        logLine("paste header refused: not a header of a copied drawing");
        return std::nullopt;
    }
    PasteHeader header;
    header.rotated = bytes[8] != 0;
    return header;
}

// The buffer starts zeroed, which leaves the reserved bytes at 0. Shifting by 8 * k writes the
// lowest byte first, matching readU32: 666 is 0x29A and is stored as 9A 02 00 00.
Data PasteHeader::make(bool rotated) {
    Data bytes(kSize, 0);
    for (int k = 0; k < 8; ++k) bytes[std::size_t(k)] = std::uint8_t(kMagicStart >> (8 * k));
    bytes[8] = rotated ? 1 : 0;
    for (int k = 0; k < 4; ++k) bytes[12 + std::size_t(k)] = std::uint8_t(kMagicEnd >> (8 * k));
    return bytes;
}

PasteStroke::PasteStroke(Layer* layer, const AffineTransform& transform, std::uint64_t ID)
    : PasteStroke(layer, transform, ID, Pasteboard::general().get()) {}

PasteStroke::PasteStroke(Layer* layer, const AffineTransform& transform, std::uint64_t ID,
                         const Pasteboard* pasteboard)
    : Stroke(layer, transform, ID, nullptr), transform_(transform) {
    drawing = layer ? layer->drawing : nullptr;
    readPasteboard(pasteboard);
}

void PasteStroke::readPasteboard(const Pasteboard* pasteboard) {
    if (!pasteboard) return;
    std::optional<Data> png = pasteboard->imagePngData();
    if (!png) return;
    std::string error;
    ImageRef image = decodePng(*png, &error);
    if (!image) {
        logLine("paste refused: the pasteboard's image cannot be read (%s)", error.c_str());
        return;
    }
    // A header that is absent or refused does not stop the paste; the image is then used unturned.
    if (std::optional<Data> header = pasteboard->dataForPasteboardType(kPasteDataType)) {
        std::optional<PasteHeader> parsed = PasteHeader::parse(*header);
        if (parsed && parsed->rotated) image = turnedHalfway(*image);
    }
    image_ = std::move(image);
    if (std::optional<Data> points = pasteboard->dataForPasteboardType(kPointDataType))
        pastedPoints_ = decodePointData(*points);
}

// All or nothing: one bad member discards the whole list, while an empty list is a valid result
// and differs from nullopt. The classes must be registered before unarchive can resolve them.
std::optional<SketchPointList> PasteStroke::decodePointData(std::span<const std::uint8_t> bytes) {
    registerModelArchiveClasses();
    std::string error;
    CodablePtr root = unarchive(bytes, {kArchiveArrayClass, SketchPoint::kClassName}, &error);
    auto list = std::dynamic_pointer_cast<ArchivedCollection>(root);
    // A null root fails the cast as well, so the log line picks between the decoder's error and
    // the wrong-root message.
    if (!list || list->isSet) {
        logLine("pasted points refused: %s", root ? "the archive's root is not a list" : error.c_str());
        return std::nullopt;
    }
    SketchPointList points;
    points.reserve(list->members.size());
    for (const auto& member : list->members) {
        auto point = std::dynamic_pointer_cast<SketchPoint>(member);
        if (!point || !std::isfinite(point->CGPointValue.x) || !std::isfinite(point->CGPointValue.y)) {
            logLine("pasted points refused: a member is not a valid point");
            return std::nullopt;
        }
        points.push_back(std::move(point));
    }
    return points;
}

BitmapContext* PasteStroke::getContext() const { return layer() ? layer()->context() : nullptr; }

// Compresses the copy of the layer, not the live layer, which by now may already hold the paste.
// The lattice is the full one because a pasted image can touch any cell.
std::unique_ptr<AbstractContext> PasteStroke::getAbstractContextForUndo() {
    if (!layerCopy() || !layer()) return nullptr;
    return ContextManager::compressContext(*layerCopy(), ContextManager::getFullCompressionLattice(*layer()),
                                           strokeIndex());
}

void PasteStroke::do_action(const AffineTransform& T) {
    // Must come before any drawing, since the undo snapshot relies on the copy made ahead of the
    // paste.
    strokeStart(QVXPoint{}, 0);
    BitmapContext* P = getContext();
    if (P && image_) {
        const int w = P->width(), h = P->height();
        ImageRef fitted = fittedInto(*image_, w, h);
        P->saveGState();
        P->setBlendMode(BlendMode::Normal);
        P->setAlpha(1.0);
        P->flip();
        // Drawn with the transform stored at construction, about the layer's centre: (500, 400)
        // for a 1000 x 800 layer. The argument T goes only to strokeEnd.
        UtilClassBitmaps::renderImageRef(fitted.get(), *P, {w / 2.0, h / 2.0}, transform_, {0.5, 0.5});
        strokeEnd(QVXPoint{}, T);  // the snapshot comes from the copy taken before the paste
        P->restoreGState();
        return;
    }
    // Without a context or an image the stroke is still closed, so each strokeStart keeps its
    // strokeEnd.
    strokeEnd(QVXPoint{}, T);
}

}  // namespace qvx
