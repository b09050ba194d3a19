#pragma once
// The library's record of one drawing: its identity and what the gallery needs to know without
// opening it (size, rotation, flags, thumbnail size). The library owns its records (shared with
// the open drawing's token link).
//
// Archive ("DrawingToken", secure coding): "rotation", "IMAGE_WIDTH", "IMAGE_HEIGHT" (32-bit
// floats), "THUMB_SIZE", "PRIVATE", "LOCKED", "UUID", "CLONEDUUID", "drawing_orientation",
// "CLOUD_BACKED". A record read without "rotation" is a legacy one and takes its rotation from
// its orientation; one read without "drawing_orientation" has orientation 1.

#include "platform/foundation/ArchiveCodable.h"
#include "platform/foundation/Geometry.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qvx {

class ArchiveDecoder;
class ArchiveEncoder;

class DrawingToken : public Codable {
public:
    static constexpr const char* kClassName = "DrawingToken";
    static constexpr const char* kRotationKey = "rotation";
    static constexpr const char* kImageWidthKey = "IMAGE_WIDTH";
    static constexpr const char* kImageHeightKey = "IMAGE_HEIGHT";
    static constexpr const char* kThumbSizeKey = "THUMB_SIZE";
    static constexpr const char* kPrivateKey = "PRIVATE";
    static constexpr const char* kLockedKey = "LOCKED";
    static constexpr const char* kUUIDKey = "UUID";
    static constexpr const char* kClonedUUIDKey = "CLONEDUUID";
    static constexpr const char* kOrientationKey = "drawing_orientation";
    static constexpr const char* kCloudBackedKey = "CLOUD_BACKED";

    DrawingToken() = default;
    explicit DrawingToken(std::string uuid) : UUID(std::move(uuid)) {}

    std::string className() const override { return kClassName; }
    bool supportsSecureCoding() const override { return true; }
    void encodeWithCoder(ArchiveEncoder& coder) override;
    static std::shared_ptr<DrawingToken> initWithCoder(ArchiveDecoder& coder);

    // The name of the drawing's data file in Documents ("screen_data_<UUID>").
    std::string datafile() const;

    std::int64_t orientation = 0;     // device orientation recorded for the drawing
    bool isBackground = false;        // serves as another drawing's background (not archived)
    bool Active = false;              // the drawing open on the canvas (recomputed, not archived)
    bool locked = false;              // takes no undoable strokes
    bool hidden = false;              // private: not shown in the gallery ("PRIVATE")
    bool legacy = false;              // read from an archive without "rotation"
    bool cloudBacking = false;        // stored and read back; nothing else uses it
    double rotation = 0;              // radians
    const void* thumb_clone = nullptr;  // not owned: the gallery tile made for a duplicate (not archived)
    std::string UUID;
    std::string ClonedFromUUID;       // archived; nothing sets it
    Size imageSize;                   // pixels
    Size thumbSize;                   // pixels
};

using DrawingTokenRef = std::shared_ptr<DrawingToken>;

}  // namespace qvx
