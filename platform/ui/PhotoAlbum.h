#pragma once
// Saving an image to the person's photo album: a PNG file in their Pictures folder (the XDG
// user folder, ~/Pictures when none is configured; QUORVIX_PICTURES_DIR overrides it). The
// completion runs on the main loop with no error, or with the album's error when the folder
// cannot be made or written: code -3310 (no permission) and a suggestion of what to do.

#include "platform/foundation/Data.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace qvx {

struct PhotoAlbumError {
    long code = 0;
    std::string description;
    std::string recoverySuggestion;
};

inline constexpr long kPhotoAlbumNoPermission = -3310;

class PhotoAlbum {
public:
    using Completion = std::function<void(const std::optional<PhotoAlbumError>& error)>;

    // `png` must be PNG data; anything else is refused with an error.
    static void savePng(const Data& png, Completion completion);
    // Where saved images go.
    static std::filesystem::path picturesFolder();
    // The file written last (for tests and the log); empty before the first save.
    static std::filesystem::path lastSaved();
};

}  // namespace qvx
