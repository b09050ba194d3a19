#pragma once
// The keyed archive of a drawing ("screen_data_<UUID>" in Documents): what is written, from
// what, and how a drawing is read back.
//
// Written, in this order: "DRAW_COLOR", "BACKGROUND_COLOR2" (when the paper is a colour),
// "imagePath", "dataPath", "uuid", "layer_manager" (the layers with their pixels and point
// indexes), "DRAWING_LOCKED", "ROTATION" (32-bit float), "BACKGROUND_IMAGE", and only when set
// "BACKGROUND_DRAWING_UUID", "REFERENCE_DRAWING_UUID" with "REFERENCE_DRAWING_RECT", and
// "BACKGROUND_IMAGENAME". Strokes, tools, scratch bitmaps and undo data are not stored, so an
// opened drawing starts with an empty undo history. Older archives may instead carry
// "drawing_orientation" (the rotation when "ROTATION" is missing) and "hash" (the point index of
// a drawing from before layers, whose pixels are the file "screen_image_<UUID>").
//
// The archive is written from a DrawingArchive: a snapshot of the drawing's values. A snapshot
// for a write on another thread copies the layers' pixels on the main thread, so the frame loop
// can keep compositing into the live layers while the copy is compressed and written; the point
// indexes are shared, and lock themselves while they are written. Nothing in a snapshot refers
// back to the drawing. The same class, as the "Drawing" class of the archive registry, carries
// a drawing read from an archive out of the decoder.

#include "engine/model/Drawing.h"
#include "platform/foundation/ArchiveCodable.h"
#include "platform/foundation/Data.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace qvx {

class DrawingArchive : public Codable {
public:
    static constexpr const char* kDrawColorKey = "DRAW_COLOR";
    static constexpr const char* kBackgroundColorKey = "BACKGROUND_COLOR2";
    static constexpr const char* kImagePathKey = "imagePath";
    static constexpr const char* kDataPathKey = "dataPath";
    static constexpr const char* kUUIDKey = "uuid";
    static constexpr const char* kLayerManagerKey = "layer_manager";
    static constexpr const char* kLockedKey = "DRAWING_LOCKED";
    static constexpr const char* kRotationKey = "ROTATION";
    static constexpr const char* kBackgroundImageKey = "BACKGROUND_IMAGE";
    static constexpr const char* kBackgroundDrawingUUIDKey = "BACKGROUND_DRAWING_UUID";
    static constexpr const char* kReferenceDrawingUUIDKey = "REFERENCE_DRAWING_UUID";
    static constexpr const char* kReferenceDrawingRectKey = "REFERENCE_DRAWING_RECT";
    static constexpr const char* kBackgroundImageNameKey = "BACKGROUND_IMAGENAME";
    static constexpr const char* kLegacyOrientationKey = "drawing_orientation";
    static constexpr const char* kLegacyHashKey = "hash";
    static constexpr const char* kLegacyHashName = "Secondary alloc hash";

    // What the archive of `drawing` holds, taken now under the drawing's lock. With copyPixels
    // the layers' bitmaps are copied, so the snapshot may be written on any thread later; without,
    // it shares the live layers and must be written before the drawing changes again. Null
    // (logged) when a copy cannot be made.
    static std::shared_ptr<DrawingArchive> snapshot(Drawing& drawing, bool copyPixels);

    std::string className() const override { return Drawing::kArchiveClassName; }
    bool supportsSecureCoding() const override { return true; }
    void encodeWithCoder(ArchiveEncoder& coder) override;
    // The registry's factory for "Drawing": reads the drawing and keeps it for takeDrawing().
    static std::shared_ptr<DrawingArchive> initWithCoder(ArchiveDecoder& coder);
    std::unique_ptr<Drawing> takeDrawing() { return std::move(decoded_); }

    // The archive bytes of this snapshot; nothing (and *error) on failure.
    std::optional<Data> archiveBytes(bool requiresSecureCoding, std::string* error = nullptr);
    // Archives this snapshot and writes it atomically to `path`. False (logged) when nothing was
    // written; an earlier file at `path` is then untouched.
    bool writeToFile(const std::filesystem::path& path, bool requiresSecureCoding, std::string* error = nullptr);

    // The archive of a drawing, taken and written at once (main thread).
    static std::optional<Data> archiveDrawing(Drawing& drawing, bool requiresSecureCoding, std::string* error = nullptr);
    // The drawing stored in the bytes, read with the given allowed classes; null and *error for
    // anything else (a damaged or foreign file, a root that is not a drawing).
    static std::unique_ptr<Drawing> unarchiveDrawing(std::span<const std::uint8_t> bytes, const ClassList& allowed,
                                                     std::string* error = nullptr);
    static std::unique_ptr<Drawing> readDrawingFile(const std::filesystem::path& path, const ClassList& allowed,
                                                    std::string* error = nullptr);

private:
    static std::unique_ptr<Drawing> decode(ArchiveDecoder& coder);

    Color drawColor_;
    std::optional<Color> backgroundColor_;
    std::string imagePath_;
    std::string dataPath_;
    std::string uuid_;
    std::shared_ptr<LayerManager> layers_;
    bool locked_ = false;
    float rotation_ = 0;
    ImageRef backgroundImage_;
    std::string backgroundDrawingUUID_;
    std::string referenceDrawingUUID_;
    Rect referenceDrawingRect_ = Rect::null();
    std::string backgroundImageName_;

    std::unique_ptr<Drawing> decoded_;  // a drawing read by initWithCoder, until taken
};

// Registers every class a drawing file holds ("Drawing", "DrawingToken" and the model's layers,
// indexes and points) with the archive registry. Cheap after the first call; the readers here
// call it themselves.
void registerDrawingArchiveClasses();

}  // namespace qvx
