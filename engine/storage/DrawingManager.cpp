/*
 * Keeps the ordered list of drawing records in step with the drawing files in Documents and saves
 * it as one archive. Loading decodes the list and then repairs it against the files, or rebuilds
 * it from them when the archive is damaged. Later calls change the list in memory only, so a
 * change lasts only once archive() has written it. Lookups go by UUID through findIndex, and the
 * records are shared pointers, so a change to a record is seen by whoever else holds it.
 */
#include "engine/storage/DrawingManager.h"

#include "engine/model/DrawingArchive.h"
#include "engine/services/UtilClass.h"
#include "engine/storage/IOManager.h"
#include "platform/foundation/ArchiveClassRegistry.h"
#include "platform/foundation/ArchiveDecoder.h"
#include "platform/foundation/ArchiveEncoder.h"
#include "platform/foundation/ArchiveObjects.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Uuid.h"
#include "platform/graphics/Png.h"

#include <algorithm>
#include <mutex>

namespace qvx {

void registerStorageArchiveClasses() {
    // Decoding finds classes by name, so loadLibrary, archive and cloneDrawing call this before
    // they touch an archive; later calls cost only the flag check.
    static std::once_flag once;
    std::call_once(once, [] {
        registerDrawingArchiveClasses();
        ArchiveClassRegistry::shared().registerCodable<DrawingManager>(DrawingManager::kClassName);
    });
}

// Starts with an empty layer manager instead of null, because initWithCoder sets a flag on it even
// when the archive held no pages.
DrawingManager::DrawingManager() : blank_drawings_(std::make_shared<LayerManager>()) {}

// ---------------------------------------------------------------------- archive

ClassList DrawingManager::archiveClasses() {
    // The blank pages are nested in the library's archive, so the layer manager's classes must be
    // allowed along with the records, the array and the strings.
    ClassList classes = LayerManager::archiveClasses();
    for (const char* name : {kClassName, DrawingToken::kClassName, kArchiveMutableArrayClass, kArchiveStringClass,
                             kArchiveMutableStringClass}) {
        classes.push_back(name);
    }
    return classes;
}

void DrawingManager::encodeWithCoder(ArchiveEncoder& coder) {
    // The open drawing's rotation lives in the library until this point. With no record for the
    // active UUID, nothing is copied and the records keep the rotations they had.
    if (DrawingTokenRef active = findToken(activeUUID_)) active->rotation = rotation_;
    coder.encodeArray(kDrawingsKey, drawings_);
    coder.encodeObject(kBlankDrawingsKey, blank_drawings_);
}

std::shared_ptr<DrawingManager> DrawingManager::initWithCoder(ArchiveDecoder& coder) {
    auto library = std::make_shared<DrawingManager>();
    // A missing key is not an error: the list starts empty and the repairs below add a record for
    // each data file found.
    if (coder.containsValue(kDrawingsKey)) {
        // Anything but a list of records here is damage: reading it as an empty library would let
        // the next save replace the list of the user's drawings.
        std::optional<std::vector<CodablePtr>> records = coder.decodeArray(kDrawingsKey, {DrawingToken::kClassName});
        if (coder.failed()) return nullptr;
        if (!records) {
            coder.fail("\"drawings\" is not a list of drawing records");
            return nullptr;
        }
        for (const CodablePtr& r : *records)
            if (auto token = std::dynamic_pointer_cast<DrawingToken>(r)) library->drawings_.push_back(std::move(token));
    }

    // Older versions kept a list of pages here; they start again with none.
    CodablePtr pages = coder.decodeObject(kBlankDrawingsKey);
    if (coder.failed()) return nullptr;
    // An object of another class fails the cast, and the empty manager made by the constructor
    // stays.
    if (auto manager = std::dynamic_pointer_cast<LayerManager>(pages)) library->blank_drawings_ = std::move(manager);
    library->blank_drawings_->usesHash = false;

    // This step must come first: the two after it read each record's UUID without a null check and
    // use it to look up records and files.
    library->dropRecordsWithoutUUID();
    library->adoptOrphanDataFiles();
    library->validateTokensHaveFileBacking();
    return library;
}

std::shared_ptr<DrawingManager> DrawingManager::loadLibrary(std::string* error) {
    registerStorageArchiveClasses();
    if (error) error->clear();
    const std::filesystem::path path = IOManager::getFullPath(IOManager::kLibraryFileName);
    if (!IOManager::fileExists(path)) return std::make_shared<DrawingManager>();

    std::string problem;
    if (std::optional<Data> bytes = files::readFile(path)) {
        if (auto library = unarchiveObjectOf<DrawingManager>(*bytes, archiveClasses(), &problem)) return library;
        // Keep what was read, under a name nothing else uses, before anything can replace it.
        std::filesystem::path keep = IOManager::getFullPath(std::string(IOManager::kLibraryFileName) + ".damaged");
        // Tries "drawing_manager.damaged", then "drawing_manager.damaged-2" and so on up to
        // "-999". If all of those are taken, the check below finds the last name in use and writes
        // nothing, so an earlier copy is not overwritten.
        for (int n = 2; IOManager::fileExists(keep) && n < 1000; ++n)
            keep = IOManager::getFullPath(std::string(IOManager::kLibraryFileName) + ".damaged-" + std::to_string(n));
        std::string keepError;
        if (IOManager::fileExists(keep) || !IOManager::writeFileAtomically(keep, *bytes, &keepError))
            logLine("Could not keep a copy of the damaged library file: %s", keepError.c_str());
        else
            logLine("The damaged library file was copied to %s", keep.c_str());
    } else {
        problem = "the library file cannot be read";
    }
    logLine("Could not read the library file %s: %s; the library is made from the drawing files present",
            path.c_str(), problem.c_str());
    if (error) *error = problem;
    // The rebuilt records carry only a UUID and the screen's size. Order, locks, hidden marks and
    // rotations from the damaged list are not recovered.
    auto library = std::make_shared<DrawingManager>();
    library->adoptOrphanDataFiles();
    library->validateTokensHaveFileBacking();
    return library;
}

bool DrawingManager::archive() {
    registerStorageArchiveClasses();
    std::string error;
    // The whole archive is built in memory first, so a failure to encode leaves the disk
    // untouched.
    std::optional<Data> bytes = archiveRootObject(*this, /*requiresSecureCoding=*/false, &error);
    if (!bytes) {
        logLine("Could not save drawing. Error:%s", error.c_str());
        return false;
    }
    const std::filesystem::path path = IOManager::getFullPath(IOManager::kLibraryFileName);
    if (!IOManager::writeFileAtomically(path, *bytes, &error)) {
        logLine("Could not save drawing. Error:%s", error.c_str());
        return false;
    }
    return true;
}

bool DrawingManager::writeNSData(std::span<const std::uint8_t> data, const std::filesystem::path& ToLocation) {
    std::string error;
    if (IOManager::writeFileAtomically(ToLocation, data, &error)) return true;
    logLine("Could not write file: %s (%s)", ToLocation.c_str(), error.c_str());
    return false;
}

// ---------------------------------------------------------------------- reading repairs

void DrawingManager::dropRecordsWithoutUUID() {
    // Runs from the back so that an erase moves only records already checked. With three records
    // and index 1 dropped, the one from index 2 slides to 1 and the loop goes on to 0.
    for (std::size_t n = drawings_.size(); n-- > 0;) {
        const DrawingTokenRef& t = drawings_[n];
        if (t && !t->UUID.empty() && isUuidString(t->UUID)) continue;
        if (t && !t->UUID.empty()) logLine("Dropping a library record whose UUID is not a UUID");
        drawings_.erase(drawings_.begin() + std::ptrdiff_t(n));
    }
}

void DrawingManager::adoptOrphanDataFiles() {
    for (const std::string& name : IOManager::getAllFiles()) {
        const std::optional<std::string> uuid = IOManager::screenDataNameToUUID(name);
        // Names that are not drawing data files, such as the library file, give nothing and are
        // passed over silently.
        if (!uuid) continue;
        if (!isUuidString(*uuid)) {
            logLine("Ignoring the file %s: its name does not end in a UUID", name.c_str());
            continue;
        }
        if (uuidExists(*uuid)) continue;
        auto token = std::make_shared<DrawingToken>(*uuid);
        // The data file is not opened here, so the size is the screen's and not one read from the
        // drawing.
        token->imageSize = UtilClass::screenBounds().size;
        drawings_.push_back(std::move(token));
    }
}

void DrawingManager::validateTokensHaveFileBacking() {
    // Answering false keeps the record. A UUID for which no path can be formed counts as having no
    // file.
    std::erase_if(drawings_, [](const DrawingTokenRef& t) {
        const std::optional<std::filesystem::path> path = IOManager::dataPathForUUID(t->UUID);
        if (path && IOManager::fileExists(*path)) return false;
        logLine("The drawing %s has no data file; its record is dropped", t->UUID.c_str());
        return true;
    });
}

// ---------------------------------------------------------------------- records

TokenBlock DrawingManager::tokenBlock() {
    // The library must already be owned by a shared_ptr; otherwise this weak pointer is empty and
    // the block answers null each time. The record is looked up at every call by the drawing's
    // current UUID, so it follows a later setUuid and gives null once the record is removed.
    std::weak_ptr<DrawingManager> library = weak_from_this();
    return [library](Drawing& drawing) -> DrawingTokenRef {
        auto self = library.lock();
        return self ? self->findToken(drawing.uuid()) : nullptr;
    };
}

std::unique_ptr<Drawing> DrawingManager::createNewDrawing() {
    // The record joins the list before any data file exists, so running
    // validateTokensHaveFileBacking before the drawing is first saved would drop it.
    DrawingTokenRef record = addDrawing();
    auto drawing = std::make_unique<Drawing>(record->UUID);
    drawing->setGetTokenBlock(tokenBlock());
    drawing->setImagePath(IOManager::getFullPath(IOManager::getFileNameForImage(record->UUID)).string());
    drawing->setDataPath(IOManager::getFullPath(IOManager::getFileNameForData(record->UUID)).string());
    drawing->setJustCreated(true);
    return drawing;
}

DrawingTokenRef DrawingManager::createNewToken() const {
    auto token = std::make_shared<DrawingToken>(IOManager::getUUID());
    token->imageSize = UtilClass::screenBounds().size;
    return token;
}

DrawingTokenRef DrawingManager::addDrawing() {
    DrawingTokenRef token = createNewToken();
    drawings_.push_back(token);
    return token;
}

DrawingTokenRef DrawingManager::insertDrawingAtFront(const std::string& uuid) {
    // A UUID already in the list is moved, never added twice, since findIndex would only ever
    // reach the first of two equal records.
    if (uuidExists(uuid)) return moveDrawingToFront(uuid);
    if (!isUuidString(uuid)) {
        logLine("Refusing a drawing record whose UUID is not a UUID");
        return nullptr;
    }
    auto token = std::make_shared<DrawingToken>(uuid);
    token->imageSize = UtilClass::screenBounds().size;
    drawings_.insert(drawings_.begin(), token);
    return token;
}

DrawingTokenRef DrawingManager::moveDrawingToFront(const std::string& uuid) {
    const std::int32_t index = findIndex(uuid);
    if (index < 0) return nullptr;
    // This copy of the pointer keeps the record alive through the erase. Moving C in A, B, C gives
    // C, A, B.
    DrawingTokenRef token = drawings_[std::size_t(index)];
    if (index > 0) {
        drawings_.erase(drawings_.begin() + index);
        drawings_.insert(drawings_.begin(), token);
    }
    return token;
}

// Works from the source's saved file, so changes not yet written there are not in the copy. Size
// and rotation are carried over, while the locked and hidden marks are not. The record is inserted
// last, so each early return leaves the list unchanged.
DrawingTokenRef DrawingManager::cloneDrawing(const DrawingTokenRef& source) {
    if (!source) return nullptr;
    registerStorageArchiveClasses();
    DrawingTokenRef copy = createNewToken();
    const std::string u = copy->UUID;
    copy->imageSize = source->imageSize;
    copy->rotation = source->rotation;

    const std::optional<std::filesystem::path> sourcePath = IOManager::dataPathForUUID(source->UUID);
    const std::optional<std::filesystem::path> copyPath = IOManager::dataPathForUUID(u);
    ClassList allowed = Drawing::archiveClasses();
    allowed.push_back(kClassName);
    // Logged as it stands when there is no source path, because the read that would replace it is
    // then skipped.
    std::string error = "the source has no data file name";
    std::unique_ptr<Drawing> drawing =
        sourcePath ? DrawingArchive::readDrawingFile(*sourcePath, allowed, &error) : nullptr;
    if (!drawing || !copyPath) {
        logLine("Could not create newDrawing in CloneDrawing (%s)", error.c_str());
        return nullptr;
    }
    // Set before archiving, so that the drawing is encoded under the UUID its new file is named
    // after.
    drawing->setUuid(u);
    drawing->setGetTokenBlock(tokenBlock());
    std::optional<Data> bytes = DrawingArchive::archiveDrawing(*drawing, /*requiresSecureCoding=*/true, &error);
    if (!bytes) {
        logLine("Could not archive drawing object: %s", error.c_str());
        return nullptr;
    }
    if (!IOManager::writeFileAtomically(*copyPath, *bytes, &error)) {
        logLine("Could not write file: %s (%s)", copyPath->c_str(), error.c_str());
        return nullptr;
    }
    // The copy's data is safe; a missing thumbnail is drawn again when the drawing is next saved.
    writeThumbnail(*drawing, u);

    // The index is looked up only now, after the file work. A source at index 2 gets its copy at 2
    // and moves to 3; a source not in the list gives -1, which becomes 0, the front.
    const std::int32_t at = std::max(findIndex(source->UUID), 0);
    drawings_.insert(drawings_.begin() + at, copy);
    return copy;
}

bool DrawingManager::writeThumbnail(Drawing& drawing, const std::string& uuid) {
    const std::optional<std::filesystem::path> path = IOManager::thumbPathForUUID(uuid);
    // Each step passes a null on to the next, so a failure anywhere in the chain ends in the
    // single check on `png`.
    std::unique_ptr<BitmapContext> flat = drawing.getFlattenedImage(true, AffineTransform::identity());
    ImageRef image = flat ? flat->makeImage() : nullptr;
    const Size screen = UtilClass::screenBounds().size;
    const double h = UtilClass::isIPhone() ? kPhoneThumbHeight : kTabletThumbHeight;
    // Keeps the screen's proportions at the fixed height: a tablet screen of 768 by 1024 gives 200
    // / 1024 * 768 = 150. A zero height would divide by zero, so the thumbnail is then square.
    const double w = screen.height > 0 ? double(float(h / screen.height * screen.width)) : h;
    ImageRef thumb = image ? UtilClass::scaleImage(*image, Size{w, h}) : nullptr;
    std::optional<Data> png = thumb ? encodePng(*thumb) : std::nullopt;
    if (!path || !png) {
        logLine("Could not make the thumbnail of the duplicate %s", uuid.c_str());
        return false;
    }
    return writeNSData(*png, *path);
}

// Only the record goes. While the data file remains, adoptOrphanDataFiles will give it a new
// record at the end on the next load, so use removeAndDeleteDrawing to remove a drawing for good.
void DrawingManager::removeDrawing(const std::string& uuid) {
    const std::int32_t index = findIndex(uuid);
    if (index >= 0) drawings_.erase(drawings_.begin() + index);
}

void DrawingManager::removeAndDeleteDrawing(const std::string& uuid) {
    if (auto data = IOManager::dataPathForUUID(uuid)) IOManager::deleteFile(*data);
    if (auto thumb = IOManager::thumbPathForUUID(uuid)) IOManager::deleteFile(*thumb);
    removeDrawing(uuid);
}

void DrawingManager::shift(const std::string& uuid, bool ToTheLeft) {
    const std::int32_t index = findIndex(uuid);
    if (index < 0) return;
    const std::size_t i = std::size_t(index);
    if (ToTheLeft) {
        if (i == 0) return;
        std::swap(drawings_[i], drawings_[i - 1]);
    } else {
        // The last record has no neighbour behind it, and the swap would reach past the end of the
        // list.
        if (i + 1 >= drawings_.size()) return;
        std::swap(drawings_[i], drawings_[i + 1]);
    }
}

void DrawingManager::toggleLock(const std::string& uuid) {
    if (DrawingTokenRef t = findToken(uuid)) t->locked = !t->locked;
}

void DrawingManager::markDrawing(const std::string& uuid, bool Hidden) {
    if (DrawingTokenRef t = findToken(uuid)) t->hidden = Hidden;
}

// A linear search, so an index holds only until the list next changes. The result is signed to
// leave room for -1, which callers must test before converting it to an unsigned index.
std::int32_t DrawingManager::findIndex(const std::string& uuid) const {
    for (std::size_t i = 0; i < drawings_.size(); ++i)
        if (drawings_[i]->UUID == uuid) return static_cast<std::int32_t>(i);
    return -1;
}

DrawingTokenRef DrawingManager::findToken(const std::string& uuid) const {
    const std::int32_t index = findIndex(uuid);
    return index < 0 ? nullptr : drawings_[std::size_t(index)];
}

bool DrawingManager::uuidExists(const std::string& uuid) const { return findIndex(uuid) >= 0; }

std::optional<std::string> DrawingManager::getFirstUUID() const {
    if (drawings_.empty()) return std::nullopt;
    return drawings_.front()->UUID;
}

void DrawingManager::setActiveUUID(std::string uuid) {
    activeUUID_ = std::move(uuid);
    // Called for its effect on the flags; the returned list is not needed.
    getDrawingTokens();
}

// Answers the live list, not a copy, so a caller walking it must not add, move or remove records
// meanwhile. Flags are worked out from activeUUID_ at the time of the call; a record added later
// gets its flag at the next one.
const std::vector<DrawingTokenRef>& DrawingManager::getDrawingTokens() {
    for (const DrawingTokenRef& t : drawings_) t->Active = t->UUID == activeUUID_;
    return drawings_;
}

// Changes the flags only. activeUUID_ stays, so the next getDrawingTokens overwrites them and
// encodeWithCoder still stores the rotation under the old UUID. A null token clears every flag.
void DrawingManager::setActive(const DrawingTokenRef& token) {
    for (const DrawingTokenRef& t : drawings_) t->Active = token && t->UUID == token->UUID;
}

void DrawingManager::disposeOfDrawing(std::unique_ptr<Drawing> drawing) {
    if (!drawing) return;
    // The blocks are cleared before the drawing is destroyed, so nothing run during its
    // destruction can call back through them.
    drawing->setGetTokenBlock(nullptr);
    drawing->setGetTransformBlock(nullptr);
    drawing.reset();
}

}  // namespace qvx
