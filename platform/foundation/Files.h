#pragma once
// The app's folders and file operations. Every file the app owns lives under one root:
// $QUORVIX_HOME when set and non-empty (tests point it at a temporary folder), else the XDG
// folders. Operations answer false / nullopt with a message instead of throwing.

#include "platform/foundation/Data.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qvx::files {

// Each is created on first use (and again if removed). The root is read from the environment
// at every call, so a test may change QUORVIX_HOME between cases.
//   QUORVIX_HOME set:  $QUORVIX_HOME/Documents, $QUORVIX_HOME/Caches, $QUORVIX_HOME/Preferences
//   otherwise:         $XDG_DATA_HOME/quorvix/Documents, $XDG_CACHE_HOME/quorvix,
//                      $XDG_CONFIG_HOME/quorvix (XDG defaults ~/.local/share, ~/.cache, ~/.config)
std::filesystem::path documentsDirectory();
std::filesystem::path cachesDirectory();
std::filesystem::path preferencesDirectory();

// Writes to a temporary file in the same folder, flushes it to disk and renames it over the
// target, so readers see the old contents or the new, never a mixture. On failure the old file
// is untouched, the temporary is removed, and *error says why.
bool writeAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                     std::string* error = nullptr);

// The whole file; nullopt when it is missing, not a regular file, or unreadable.
std::optional<Data> readFile(const std::filesystem::path& path);

bool exists(const std::filesystem::path& path);
// Removes a file or a folder with its contents. Removing a missing item fails.
bool removeItem(const std::filesystem::path& path, std::string* error = nullptr);
// Renames (or copies and removes across file systems). Fails when `to` already exists.
bool moveItem(const std::filesystem::path& from, const std::filesystem::path& to,
              std::string* error = nullptr);
// Names of the folder's entries, sorted; empty when it is missing.
std::vector<std::string> contentsOfDirectory(const std::filesystem::path& path);
// Removes every top-level entry of the folder (files, and folders with their contents),
// keeping the folder itself.
void emptyDirectory(const std::filesystem::path& path);

}  // namespace qvx::files
