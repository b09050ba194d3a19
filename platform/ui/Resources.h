#pragma once
// Where the app's resources live and how images are found by name. Folders searched, in order:
// those set with setResourceRoots, else $QUORVIX_RESOURCES, then "resources" next to the
// executable, one level up and two levels up (a build folder inside the source tree).

#include "platform/graphics/Image.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qvx::resources {

std::vector<std::filesystem::path> roots();
// Replaces the search (tests); an empty list goes back to the default.
void setRoots(std::vector<std::filesystem::path> roots);

// True for a plain file name: not empty, no folder separators, not "." or "..".
bool isPlainName(const std::string& name);
// The first root/folder/name that exists; nullopt for a name that is not plain or is not found.
std::optional<std::filesystem::path> find(const std::string& folder, const std::string& name);

// A PNG image of resources/images by name ("pencil.png"; ".png" is added when missing), kept
// once loaded. Null (and a logged line) when it is missing or damaged.
ImageRef imageNamed(const std::string& name);
void clearImageCache();

}  // namespace qvx::resources
