#pragma once
// File names and paths of the app, as class operations: the names of a drawing's files in
// Documents, the Documents and Caches paths, listing, existence, deletion, the Caches sweep and
// new UUIDs. Everything is inline so the model (undo blocks, the drawing's archive, the library
// record) can use it without linking the storage library.
//
// Undo blocks moved out of memory go to a folder of their own inside Caches, one per process
// (Caches/UndoBlocks/<process token>/). flushCache empties only the top level of Caches and
// leaves folders alone, so opening, duplicating or sharing a drawing never deletes the cached
// undo data of the drawing that is open, and two running instances never share a file.
//
// A name built from a UUID becomes a path only when the UUID passes isUuidString(): UUIDs come
// back from archives and listings, and a crafted one ("../x") must never reach outside Documents.

#include "platform/foundation/Data.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Uuid.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace qvx {

class BitmapContext;
class Image;

struct IOManager {
    IOManager() = delete;

    static constexpr const char* kUndoBlockFolder = "UndoBlocks";
    static constexpr const char* kDataPrefix = "screen_data_";
    static constexpr const char* kThumbPrefix = "thumb_image_";
    static constexpr const char* kImagePrefix = "screen_image_";
    static constexpr const char* kLibraryFileName = "drawing_manager";
    // Where a new drawing points before the library names its files.
    static constexpr const char* kNewDrawingImageName = "screen_image";
    static constexpr const char* kNewDrawingDataName = "screen_data";

    // ------------------------------------------------------------------ names in Documents

    static std::string getFileNameForData(std::string_view uuid) { return kDataPrefix + std::string(uuid); }
    static std::string getFileNameForThumb(std::string_view uuid) { return kThumbPrefix + std::string(uuid); }
    static std::string getFileNameForImage(std::string_view uuid) { return kImagePrefix + std::string(uuid); }
    // Kept for callers that ask; nothing stores files under these names.
    static std::string getFileNameForStrokeImageCache(std::string_view uuid) { return "stroke_image_" + std::string(uuid); }
    static std::string getFileNameForStrokeImageCache2(std::string_view uuid) { return "stroke_image2_" + std::string(uuid); }
    static std::string getFileNameForStrokeDataCache(std::string_view uuid) { return "stroke_data_" + std::string(uuid); }

    // The name longer than "screen_data_" and starting with it.
    static bool fileIsScreenData(std::string_view name) {
        const std::string_view prefix = kDataPrefix;
        return name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix;
    }
    // The rest of the name after "screen_data_"; nothing when fileIsScreenData is false.
    static std::optional<std::string> screenDataNameToUUID(std::string_view name) {
        if (!fileIsScreenData(name)) return std::nullopt;
        return std::string(name.substr(std::string_view(kDataPrefix).size()));
    }

    // ------------------------------------------------------------------ paths

    // The app's Documents folder with the name appended. The folder is looked up at every call
    // (it is one environment read), so tests can point the app at a fresh folder per case.
    static std::filesystem::path getFullPath(const std::string& name) { return files::documentsDirectory() / name; }

    // The user's Caches folder (looked up on every call) with the name appended.
    static std::filesystem::path getFullTempPath(const std::string& name) {
        return files::cachesDirectory() / name;
    }

    // Documents paths of a drawing's files; nothing when `uuid` is not a UUID.
    static std::optional<std::filesystem::path> dataPathForUUID(std::string_view uuid) {
        return pathForUUID(uuid, &getFileNameForData);
    }
    static std::optional<std::filesystem::path> thumbPathForUUID(std::string_view uuid) {
        return pathForUUID(uuid, &getFileNameForThumb);
    }
    static std::optional<std::filesystem::path> imagePathForUUID(std::string_view uuid) {
        return pathForUUID(uuid, &getFileNameForImage);
    }

    // This process's folder for cached undo blocks, made on demand.
    static std::filesystem::path getUndoBlockDirectory() {
        static const std::string token = makeUuidString();
        auto dir = getFullTempPath(kUndoBlockFolder) / token;
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        return dir;
    }

    // The cache file of an undo block named `name` (see ContextBlock::cacheID).
    static std::filesystem::path getUndoBlockPath(const std::string& name) {
        return getUndoBlockDirectory() / name;
    }

    // ------------------------------------------------------------------ the file system

    // Names of the items at the top level of Documents (empty when it cannot be listed).
    static std::vector<std::string> getAllFiles() { return files::contentsOfDirectory(files::documentsDirectory()); }

    static bool fileExists(const std::filesystem::path& path) { return files::exists(path); }

    static void deleteFile(const std::filesystem::path& path) {
        std::string error;
        if (!files::removeItem(path, &error))
            logLine("Error:%s Could not delete file at path: %s", error.c_str(), path.c_str());
    }

    // Deletes every file at the top level of Caches; folders (the undo blocks among them) stay.
    static void flushCache() {
        const auto dir = files::cachesDirectory();
        std::error_code ec;
        if (dir.empty() || !std::filesystem::is_directory(dir, ec)) {
            logLine("Can not flush cache.. can not locate cache dir");
            return;
        }
        for (const auto& name : files::contentsOfDirectory(dir)) {
            const auto path = dir / name;
            if (std::filesystem::is_directory(path, ec)) continue;
            deleteFile(path);
        }
    }

    // Every archive and image of the app is written through here: atomically (a temporary file
    // renamed over the old one), so a failure at any point leaves the previous file as it was.
    using FileWriter = std::function<bool(const std::filesystem::path&, std::span<const std::uint8_t>, std::string*)>;
    static bool writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                    std::string* error = nullptr) {
        if (const FileWriter& writer = writerSlot()) return writer(path, bytes, error);
        return files::writeAtomically(path, bytes, error);
    }
    // Replaces the writer (tests simulate failing disks with it); an empty one restores the default.
    static void setFileWriterForTesting(FileWriter writer) { writerSlot() = std::move(writer); }

    // A new random UUID: 36 upper-case hexadecimal characters with hyphens.
    static std::string getUUID() { return makeUuidString(); }

    // Places where a debugging dump of an image would go; they write nothing.
    static void cgImageToFile(const Image*, const std::string&) {}
    static void contextToFile(const BitmapContext*, const std::string&) {}
    static void imageToFile(const Image*, const std::string&) {}

private:
    static std::optional<std::filesystem::path> pathForUUID(std::string_view uuid, std::string (*name)(std::string_view)) {
        if (!isUuidString(uuid)) return std::nullopt;
        return getFullPath(name(uuid));
    }
    static FileWriter& writerSlot() {
        static FileWriter writer;
        return writer;
    }
};

}  // namespace qvx
