/*
 * Writes a gallery record into a keyed archive and rebuilds it, filling gaps left by older
 * archives. Reading follows a needed order: the presence of a rotation decides whether the record
 * is legacy, the orientation then supplies a legacy rotation, and the UUID must be known before a
 * thumbnail size can be looked up. The rotation is written unconditionally, so a legacy record
 * that is saved again is no longer read as one.
 */
#include "engine/model/DrawingToken.h"

#include "engine/storage/IOManager.h"
#include "platform/foundation/ArchiveDecoder.h"
#include "platform/foundation/ArchiveEncoder.h"
#include "platform/graphics/Png.h"

#include <numbers>

namespace qvx {

std::string DrawingToken::datafile() const { return IOManager::getFileNameForData(UUID); }

void DrawingToken::encodeWithCoder(ArchiveEncoder& coder) {
    coder.encodeFloat(kRotationKey, static_cast<float>(rotation));
    coder.encodeFloat(kImageWidthKey, static_cast<float>(imageSize.width));
    coder.encodeFloat(kImageHeightKey, static_cast<float>(imageSize.height));
    coder.encodeSize(kThumbSizeKey, thumbSize);
    coder.encodeBool(kPrivateKey, hidden);
    coder.encodeBool(kLockedKey, locked);
    coder.encodeString(kUUIDKey, UUID);
    // An empty value leaves its key out, and reading turns the absent key back into an empty
    // string.
    if (!ClonedFromUUID.empty()) coder.encodeString(kClonedUUIDKey, ClonedFromUUID);
    coder.encodeInteger(kOrientationKey, orientation);
    coder.encodeBool(kCloudBackedKey, cloudBacking);
}

std::shared_ptr<DrawingToken> DrawingToken::initWithCoder(ArchiveDecoder& coder) {
    auto token = std::make_shared<DrawingToken>();
    if (coder.containsNumber(kRotationKey)) {
        token->rotation = coder.decodeFloat(kRotationKey);
    } else {
        token->rotation = 0;
        token->legacy = true;
    }
    token->cloudBacking = coder.decodeBool(kCloudBackedKey);
    token->UUID = coder.decodeString(kUUIDKey).value_or("");
    token->ClonedFromUUID = coder.decodeString(kClonedUUIDKey).value_or("");
    token->hidden = coder.decodeBool(kPrivateKey);
    token->locked = coder.decodeBool(kLockedKey);

    token->orientation = 1;
    if (coder.containsNumber(kOrientationKey)) token->orientation = coder.decodeInt32(kOrientationKey);

    // Orientation 3, for example, gives -pi/2, about -1.571 radians; orientation 1 keeps the 0 set
    // above. A record with its own rotation skips this, even when its orientation disagrees.
    if (token->legacy) {
        switch (token->orientation) {
            case 3: token->rotation = -std::numbers::pi / 2; break;
            case 4: token->rotation = std::numbers::pi / 2; break;
            case 2: token->rotation = std::numbers::pi; break;
            default: break;
        }
    }

    token->imageSize = {coder.decodeFloat(kImageWidthKey), coder.decodeFloat(kImageHeightKey)};
    token->thumbSize = coder.decodeSize(kThumbSizeKey);
    // When the thumbnail is absent or unreadable the size stays 0 x 0 and the record is still
    // returned.
    if (token->thumbSize.width == 0 && token->thumbSize.height == 0) {
        // Older records did not store it: the thumbnail file knows.
        if (auto path = IOManager::thumbPathForUUID(token->UUID); path && IOManager::fileExists(*path)) {
            if (ImageRef thumb = readPngFile(*path)) token->thumbSize = {double(thumb->width()), double(thumb->height())};
        }
    }
    return token;
}

}  // namespace qvx
