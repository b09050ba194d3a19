#pragma once
// PNG through libpng. Pixels are premultiplied in memory and straight (unassociated) alpha in
// the file, converted at this boundary.

#include "platform/foundation/Data.h"
#include "platform/graphics/Image.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace qvx {

// RGBA 8-bit PNG. `fast`: compression level 1 and no row filters (for backups and undo files).
std::optional<Data> encodePng(const Image& image, bool fast = false);
// Any PNG libpng reads (grey, palette, 16-bit, interlaced...) as an ARGB32 image at scale 1;
// null with a message in `error` for damaged or absurd input.
ImageRef decodePng(std::span<const std::uint8_t> bytes, std::string* error = nullptr);
ImageRef readPngFile(const std::filesystem::path& path, std::string* error = nullptr);

}  // namespace qvx
