#pragma once
// The drawing library: the ordered records of the user's drawings (index 0 is the front: the
// newest or most recently opened), the UUID of the drawing open on the canvas, the blank paper
// pages offered for new drawings (as layers) and the rotation written into the open drawing's
// record when the library is archived.
//
// The library file is "drawing_manager" in Documents: a keyed archive whose root is the
// library, with "drawings" (the records in order) and "blank_drawings" (a layer manager). On
// reading, records without a UUID (or with one that is not a UUID) are dropped, every data file
// "screen_data_<UUID>" without a record gets one at the end, and records whose data file is
// gone are dropped. No file is ever deleted or overwritten because of what was read.
//
// Ownership: the library owns its records (shared with the drawings' token links) and its
// blank pages. It is shared (make it with std::make_shared or read it with loadLibrary): the
// token blocks it gives drawings hold it weakly, so a drawing that outlives its library simply
// has no record. Main thread only.

#include "engine/model/Drawing.h"
#include "engine/model/DrawingToken.h"
#include "engine/model/LayerManager.h"
#include "platform/foundation/ArchiveCodable.h"
#include "platform/foundation/Data.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qvx {

class DrawingManager : public Codable, public std::enable_shared_from_this<DrawingManager> {
public:
    static constexpr const char* kClassName = "DrawingManager";
    static constexpr const char* kDrawingsKey = "drawings";
    static constexpr const char* kBlankDrawingsKey = "blank_drawings";
    // Thumbnail heights of a duplicate: phone and tablet.
    static constexpr double kPhoneThumbHeight = 150;
    static constexpr double kTabletThumbHeight = 200;

    // An empty library with no blank pages.
    DrawingManager();

    std::string className() const override { return kClassName; }
    bool supportsSecureCoding() const override { return true; }
    // Writes the library's rotation into the open drawing's record first.
    void encodeWithCoder(ArchiveEncoder& coder) override;
    static std::shared_ptr<DrawingManager> initWithCoder(ArchiveDecoder& coder);
    // The classes a reader of the library file allows.
    static ClassList archiveClasses();

    // Reads the library file of Documents. No file: an empty library (*error stays empty).
    // A damaged file: logged and kept as "drawing_manager.damaged" (the original stays in place
    // too), and the library answered is made from the drawing files present, so every drawing
    // still shows; *error says what was wrong.
    static std::shared_ptr<DrawingManager> loadLibrary(std::string* error = nullptr);

    // Writes the library file atomically. False (logged) when nothing was written; the earlier
    // library file is then as it was.
    bool archive();

    // ------------------------------------------------------------------ records

    // Appends a new record and makes its drawing (the caller owns it): the drawing's token block
    // answers its record, its paths are its Documents files, and it is marked just created.
    std::unique_ptr<Drawing> createNewDrawing();
    // A new record (not in the library): the screen-bounds size and a new UUID.
    DrawingTokenRef createNewToken() const;
    // createNewToken, appended at the end.
    DrawingTokenRef addDrawing();
    // A known UUID moves to the front; an unknown one gets a new record at the front. Null
    // (logged, nothing changed) when `uuid` is not a UUID, since it would name files.
    DrawingTokenRef insertDrawingAtFront(const std::string& uuid);
    // Moves the first record with the UUID to the front; null when it is not in the library.
    DrawingTokenRef moveDrawingToFront(const std::string& uuid);
    // Duplicates the drawing of `source`: its data file is read, written again under a new UUID
    // with a thumbnail, and the new record is inserted at the source's index (in front of it).
    // Null (logged, nothing inserted) when the source cannot be read or the copy not written.
    DrawingTokenRef cloneDrawing(const DrawingTokenRef& source);
    void removeDrawing(const std::string& uuid);
    // Deletes the data file and the thumbnail of the UUID, then removes its record.
    void removeAndDeleteDrawing(const std::string& uuid);
    // One place towards the front (toTheLeft) or the back; nothing at that end or for an
    // unknown UUID.
    void shift(const std::string& uuid, bool ToTheLeft);
    void toggleLock(const std::string& uuid);
    void markDrawing(const std::string& uuid, bool Hidden);
    // Index of the first record with the UUID, -1 when none.
    std::int32_t findIndex(const std::string& uuid) const;
    DrawingTokenRef findToken(const std::string& uuid) const;
    bool uuidExists(const std::string& uuid) const;
    // The front record's UUID; nothing for an empty library.
    std::optional<std::string> getFirstUUID() const;

    const std::string& activeUUID() const { return activeUUID_; }
    // Stores the UUID and refreshes every record's Active flag.
    void setActiveUUID(std::string uuid);
    // Sets each record's Active to whether it is the active UUID; answers the records in order.
    const std::vector<DrawingTokenRef>& getDrawingTokens();
    void setActive(const DrawingTokenRef& token);
    // Gives the drawing up together with its token and transform blocks.
    void disposeOfDrawing(std::unique_ptr<Drawing> drawing);

    const std::shared_ptr<LayerManager>& blank_drawings() const { return blank_drawings_; }
    void setBlank_drawings(std::shared_ptr<LayerManager> pages) { blank_drawings_ = std::move(pages); }
    double rotation() const { return rotation_; }
    void setRotation(double radians) { rotation_ = radians; }
    std::uint64_t drawingCount() const { return drawings_.size(); }

    // Writes atomically; logs "Could not write file: ..." and answers false on failure.
    static bool writeNSData(std::span<const std::uint8_t> data, const std::filesystem::path& ToLocation);

    // Drops every record whose data file does not exist in Documents (the files stay as they are).
    void validateTokensHaveFileBacking();
    // Appends a record for every data file in Documents that has none.
    void adoptOrphanDataFiles();

private:
    // Token block for drawings of this library: the record whose UUID equals the drawing's.
    TokenBlock tokenBlock();
    void dropRecordsWithoutUUID();
    bool writeThumbnail(Drawing& drawing, const std::string& uuid);

    std::vector<DrawingTokenRef> drawings_;
    std::string activeUUID_;
    std::shared_ptr<LayerManager> blank_drawings_;
    double rotation_ = 0;
};

// Registers the drawing file's classes and "DrawingManager" with the archive registry
// (idempotent; the library's readers call it themselves).
void registerStorageArchiveClasses();

}  // namespace qvx
