#pragma once
// The undo entry of a paste of the pasteboard's image into the layer. Its snapshots cover every
// 128-pixel cell. The pasteboard is outside input: its header and point archive are checked
// before use and anything malformed is refused with a log line, never trusted.

#include "engine/model/Stroke.h"
#include "platform/foundation/Data.h"

#include <optional>
#include <span>

namespace qvx {

class Drawing;
class Pasteboard;

// The 16-byte header of a copied drawing: u64 6, u8 rotated-by-180, 3 reserved, u32 666
// (little-endian).
struct PasteHeader {
    static constexpr std::size_t kSize = 16;
    static constexpr std::uint64_t kMagicStart = 6;
    static constexpr std::uint32_t kMagicEnd = 666;
    bool rotated = false;

    // The header, or nothing (logged) when the data is too short or the magic values differ.
    static std::optional<PasteHeader> parse(std::span<const std::uint8_t> bytes);
    static Data make(bool rotated);
};

class PasteStroke : public Stroke {
public:
    // initWithLayer:andTransform:andID: — reads the general pasteboard (Pasteboard::general()).
    PasteStroke(Layer* layer, const AffineTransform& transform, std::uint64_t ID);
    // The same with an explicit pasteboard (null: none).
    PasteStroke(Layer* layer, const AffineTransform& transform, std::uint64_t ID, const Pasteboard* pasteboard);

    const ImageRef& Image() const { return image_; }
    void setImage(ImageRef image) { image_ = std::move(image); }
    // The points of the point archive, when it was present and every member a valid point.
    const std::optional<SketchPointList>& pastedPoints() const { return pastedPoints_; }
    bool hasImage() const { return image_ != nullptr; }

    BitmapContext* getContext() const override;
    std::unique_ptr<AbstractContext> getAbstractContextForUndo() override;
    // Draws the image, fitted into the layer and centred, with the entry's transform, and takes
    // the undo snapshot (of the layer before the paste). Without an image it draws nothing.
    void do_action(const AffineTransform& T) override;

    const AffineTransform& pasteTransform() const { return transform_; }

    Drawing* drawing = nullptr;  // not owned: the layer's drawing

    // The archived point list: every member a SketchPoint with finite coordinates, else nothing.
    static std::optional<SketchPointList> decodePointData(std::span<const std::uint8_t> bytes);

private:
    void readPasteboard(const Pasteboard* pasteboard);

    AffineTransform transform_;
    ImageRef image_;
    std::optional<SketchPointList> pastedPoints_;
};

}  // namespace qvx
